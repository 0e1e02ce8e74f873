#pragma once

#include <optional>
#include <string>
#include <vector>

#include "db/pool.h"
#include "overlay/glow_style.h"
#include "shell/shell.h"

namespace tirvel {

// A screen as the toolkit reports it. Qt keeps each screen's origin in physical pixels and divides only its size by
// the scale factor (on X11 and on Windows alike), so a scaled screen away from 0,0 has a physical origin and a
// logical size.
struct ToolkitScreen {
    std::optional<std::string> name;
    int x = 0, y = 0, width = 0, height = 0;
    double scale = 1.0;
};

// The screen in physical pixels: origin as reported, size multiplied by the scale.
Monitor physical_monitor(const ToolkitScreen& screen);

// What to ask the toolkit for so that a window covers the physical `area` on `screen` (the monitor that holds it):
// positions are measured from the screen's physical origin in logical pixels, sizes are logical.
struct LogicalRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const LogicalRect&) const = default;
};
LogicalRect logical_window_rect(const Monitor& area, const Monitor& screen);

// "<name or monitor>@<w>x<h>+<x>,<y>": the id of a monitor in list_monitors and in the "monitor_target" setting.
std::string monitor_key(const Monitor& m);

// "<name or <unnamed>>@<w>x<h>+<x>,<y> (scale 1.00)": a monitor in log lines.
std::string display_form(const Monitor& m);

// The monitors in the window system's order; fails when there is no window to ask or no monitor.
Result<std::vector<Monitor>> list_all(Shell& shell);

// The primary monitor, else the first listed one; "no monitors available" when neither is known.
Result<Monitor> primary(Shell& shell);

// The monitor whose key equals `target`, else the primary one.
Result<Monitor> target_monitor(Shell& shell, const std::optional<std::string>& target);

// The requested edges of `monitor` that no other monitor of `all` touches along a stretch of positive length.
std::vector<std::string> outer_edges(const Monitor& monitor, const std::vector<Monitor>& all,
                                     const std::vector<std::string>& requested);

// The part of `monitor` that a glow of `style` draws in: the band along its edge, as deep as the glow and the blur of
// its dissolve effect,
// when it draws strips along that one edge only (no name, no completion effect outside the band); else the whole
// monitor. A window no larger than what it shows costs a fraction of the memory and of the painting of each frame.
Monitor glow_area(const GlowStyle& style, const Monitor& monitor);

struct WindowPlan {
    GlowStyle style;
    std::string key;  // "m" + the monitor's index in the list
    Monitor monitor;
    Monitor area;  // the window's place: glow_area(style, monitor)
};

// One plan per overlay window for `style`, following the "monitor_mode" and "monitor_target" settings.
Result<std::vector<WindowPlan>> plan_windows(Shell& shell, db::Pool& pool, const GlowStyle& style);

// The list_monitors answer: one MonitorInfo object per monitor.
Result<Json> list_monitors(Shell& shell);

}  // namespace tirvel
