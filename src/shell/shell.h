#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/error.h"
#include "support/time.h"

namespace tirvel {

using Json = nlohmann::ordered_json;

// One display as the window system describes it; coordinates and sizes in physical pixels.
struct Monitor {
    std::optional<std::string> name;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    double scale_factor = 1.0;

    bool operator==(const Monitor&) const = default;
};

// What the desktop is doing that a glow should wait for.
struct DesktopState {
    bool fullscreen = false;      // the active window covers its screen (a presentation, a film, a game)
    bool locked = false;          // the session is locked or the screen saver runs
    bool do_not_disturb = false;  // the desktop's Do Not Disturb is on: it shows no notifications
    // How long since the user's last input (keyboard, pointer); none when no source on this desktop says.
    std::optional<std::chrono::milliseconds> idle = std::nullopt;
};

// What an overlay window shows. A firing's glow is built again by a new view host after a crash; a preview is not,
// since the settings page that could end it went with the host.
enum class OverlayKind { glow, preview };

// The only door from the core to the desktop: windows, monitors and page events. Every method may be called
// from any thread; the implementation does the work on its GUI thread.
class Shell {
  public:
    virtual ~Shell() = default;

    // Monitors, asked afresh on every call. False from has_window() when the program has no window to ask through.
    virtual bool has_window() = 0;
    virtual Result<std::vector<Monitor>> available_monitors() = 0;
    virtual Result<std::optional<Monitor>> primary_monitor() = 0;
    // The desktop's own wish for less motion (its animations switched off); false where it has no such setting.
    virtual bool reduces_motion() = 0;
    virtual DesktopState desktop_state() = 0;

    // A hidden overlay window: transparent, frameless, always on top, never focused, no task-bar entry, ignoring
    // the mouse, covering `area`, loading the app-relative `url` ("/overlay/?…").
    virtual Status create_overlay_window(const std::string& label, const std::string& url, const Monitor& area,
                                         OverlayKind kind) = 0;
    // An overlay window built ahead of a firing that is due soon: loaded and painted out of sight, never shown by
    // itself. A create_overlay_window() with the same `url` and `area` shortly after takes it over, so that the
    // glow appears at once; one that nothing takes over is discarded.
    virtual Status prepare_overlay_window(const std::string& url, const Monitor& area) = 0;
    // When windows will next be prepared (a reminder falls due then); none: nothing is due, or reminders are paused.
    // A window host that would end for want of windows shortly before that is kept instead of started again.
    virtual void expect_windows(std::optional<UtcTime> at) = 0;
    // Has the window shown. The window host says when it is on screen: the listener hears its label then, on any
    // thread, and again whenever a new host (after a crash) shows it anew. Nothing is heard of a window that never
    // reaches the screen (a host that cannot start).
    virtual Status show_window(const std::string& label) = 0;
    virtual void set_shown_listener(std::function<void(const std::string& label)> listener) = 0;
    // False when there is no window with that label.
    virtual bool close_window(const std::string& label) = 0;

    // Named events with a JSON payload, to the window with `label`, or to every window.
    virtual Status emit_to(const std::string& label, std::string_view event, const Json& payload) = 0;
    virtual void emit_all(std::string_view event, const Json& payload) = 0;

    // A desktop notification for a glow on screen, titled with the reminder's name (what screen readers announce);
    // withdrawn when the glow goes. Closing it on the desktop leaves the glow. Nothing where the desktop has none.
    virtual void notify(std::int64_t firing_id, const std::string& title) = 0;
    virtual void withdraw_notification(std::int64_t firing_id) = 0;

    // The settings window: show, unminimise and focus it. False when there is no settings window.
    virtual bool show_settings_window() = 0;
};

}  // namespace tirvel
