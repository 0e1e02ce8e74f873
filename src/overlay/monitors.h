#pragma once

#include <optional>
#include <string>
#include <vector>

#include "db/pool.h"
#include "overlay/glow_style.h"
#include "shell/shell.h"

namespace tirvel {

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

struct WindowPlan {
    GlowStyle style;
    std::string key;  // "m" + the monitor's index in the list
    Monitor monitor;
};

// One plan per overlay window for `style`, following the "monitor_mode" and "monitor_target" settings.
Result<std::vector<WindowPlan>> plan_windows(Shell& shell, db::Pool& pool, const GlowStyle& style);

// The list_monitors answer: one MonitorInfo object per monitor.
Result<Json> list_monitors(Shell& shell);

}  // namespace tirvel
