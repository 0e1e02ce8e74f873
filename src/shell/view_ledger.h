#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/shell.h"

namespace tirvel {

// A window's place in logical pixels, as the window system is given it.
struct WindowRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool operator==(const WindowRect&) const = default;
};

// What the view host should be holding, and the messages (one JSON object per line on the channel) that make it so.
// The resident process keeps it, so that a host that ended or crashed can be started again with the same windows.
// Labels: "settings" for the settings window, anything else for an overlay window.
class ViewLedger {
  public:
    using Messages = std::vector<Json>;
    using Clock = std::chrono::steady_clock;

    // A hidden overlay window; it takes over a prepared window with the same address and place, if there is one.
    Result<Messages> create_overlay(const std::string& label, const std::string& url, const WindowRect& rect,
                                    OverlayKind kind = OverlayKind::glow);
    Result<Messages> show(const std::string& label);
    // Nothing when there is no window with that label.
    std::optional<Messages> close(const std::string& label);
    // An "overlay:dismiss-begin" starts an overlay window's end: this host keeps it, fading, until it is closed, but
    // a new host is not given it.
    Result<Messages> emit_to(const std::string& label, std::string_view event, const Json& payload);
    Messages emit_all(std::string_view event, const Json& payload) const;

    // The settings window: created when missing, and shown when asked to be. Each message carries a number.
    Messages settings(bool show);
    // The host let the hidden settings window go, the newest settings message it had then being `seq`. A release
    // that crossed a newer settings message on the way (the host has built the window again) changes nothing.
    void settings_released(std::uint64_t seq) {
        if (seq == settings_seq_) settings_ = settings_shown_ = false;
    }
    // The user closed (hid) the settings window.
    void settings_hidden() { settings_shown_ = false; }
    bool has_settings() const { return settings_; }

    // An overlay window built ahead of a firing, out of sight, for a create_overlay() with the same address and
    // place to take over. Prepared windows not taken over within `lifetime` are discarded by expire().
    Messages prepare(const std::string& url, const WindowRect& rect, Clock::time_point now);
    Messages expire(Clock::time_point now, Clock::duration lifetime);
    Messages discard_prepared();
    std::size_t prepared_count() const { return prepared_.size(); }

    // For a new host, which starts empty: every glow window again (shown if it was), and the settings window if it
    // was on screen (a new page: what it had typed comes back through the editor's draft). A glow window that was
    // shown comes back without its "sound=1": its chime has played. Previews, glow windows that were fading out,
    // prepared windows and a hidden settings window are forgotten; the settings open again when asked.
    Messages replay();

    // Whether anything needs a host: a window or a prepared window.
    bool needs_host() const { return settings_ || !overlays_.empty() || !prepared_.empty(); }
    // Glow windows not fading out: what a new host would be given back.
    std::size_t glow_count() const;
    // Whether a new host would be given anything back: a glow window or the settings window on screen.
    bool has_windows_to_restore() const { return glow_count() > 0 || settings_shown_; }

  private:
    struct Overlay {
        std::string url;
        WindowRect rect;
        OverlayKind kind = OverlayKind::glow;
        bool shown = false;
        bool ending = false;  // told to fade out; closed when that is over
    };
    struct Prepared {
        std::string url;
        WindowRect rect;
        Clock::time_point at;
    };

    std::map<std::string, Overlay> overlays_;
    std::map<std::string, Prepared> prepared_;  // by key
    std::uint64_t next_key_ = 0;
    bool settings_ = false;
    bool settings_shown_ = false;
    std::uint64_t settings_seq_ = 0;
};

// The rectangle as the channel carries it: [x, y, width, height].
Json rect_json(const WindowRect& rect);

}  // namespace tirvel
