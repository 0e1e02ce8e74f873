#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/pool.h"
#include "overlay/glow_style.h"
#include "overlay/monitors.h"
#include "shell/shell.h"
#include "support/executor.h"
#include "support/time.h"

namespace tirvel {

// The dismissal method of a firing whose glow could not be shown.
inline constexpr std::string_view kFailedFiring = "failed";
// The method of a glow the user put off for a while: it glows again later and does not count as completed.
inline constexpr std::string_view kSnoozedFiring = "snooze";
// The method of a held glow that a newer firing of its reminder replaced before it could be shown.
inline constexpr std::string_view kSupersededFiring = "held";
// The method of a glow on screen when the user quit the program: it goes with the program and does not count.
inline constexpr std::string_view kQuitFiring = "quit";

// How long a completion effect plays, so that its windows are closed only afterwards.
std::int64_t effect_duration_ms(std::string_view completion_effect);

struct ActiveOverlay {
    std::vector<std::string> labels;  // in plan order
    std::string shown_at;             // RFC 3339, when the window host first had one of them on screen; empty: not yet
    std::string completion_effect;
    std::int64_t reminder_id = 0;
    std::int64_t fade_out_ms = 0;
    // What comes with the glow once it is on screen: a desktop notification titled `name` (withdrawn with the glow),
    // the timeout.
    bool notify = false;
    std::string name;
    std::optional<std::int64_t> timeout_seconds;
    // Which showing of the firing this is (an undo shows it again as a new one): a timer armed for one showing is
    // void once the glow has moved on to another.
    std::uint64_t showing = 0;
};

struct PreviewWindows {
    std::vector<std::string> labels;
    std::string completion_effect;
    std::int64_t fade_out_ms = 0;
};

struct DismissedFiring {
    std::int64_t firing_id;
    std::int64_t reminder_id;
    bool operator==(const DismissedFiring&) const = default;
};

// The glows on screen: one entry per firing whose windows are shown and not yet dismissed, and at most one preview.
// A glow counts from the moment the window host says one of its windows is on screen (Shell::set_shown_listener):
// only then are its shown time written, its notification sent and its timeout started.
// The "away_minutes" setting: how long without input counts as away, when "hold_while_away" is on.
inline constexpr std::int64_t kAwayMinutesDefault = 5;
inline constexpr std::int64_t kAwayMinutesMax = 120;

class OverlayManager : public std::enable_shared_from_this<OverlayManager> {
  public:
    struct Deps {
        Shell& shell;
        std::shared_ptr<db::Pool> pool;
        std::shared_ptr<const Clock> clock;
        Timers& timers;
    };
    // A manager that hears from `deps.shell` when its windows are on screen.
    static std::shared_ptr<OverlayManager> create(Deps deps);
    explicit OverlayManager(Deps deps) : deps_(std::move(deps)) {}

    // Opens the firing's windows on the planned monitors and records it as on screen; arms the auto-dismiss timer.
    // A firing that cannot be shown is recorded as dismissed with the method "failed" (not counted as completed).
    Status spawn_for_firing(std::int64_t firing_id, std::int64_t reminder_id);

    // Has the reminder's windows built out of sight ahead of its due instant (see Shell::prepare_overlay_window);
    // nothing while its glow would be held.
    Status prepare(std::int64_t reminder_id);

    // At start-up: the firings still open are held again, and shown as a hold's end shows them (the latest of each
    // reminder, the older ones closed as "held"): those never shown (held when the program ended), and those on
    // screen when it ended other than by Quit (a crash, a kill, a power cut).
    Status hold_left_open();
    // At Quit: the glows on screen go with the program, closed as "quit" (not counted), so that the next start does
    // not bring them back; held ones, never seen, stay to be shown then.
    Status close_on_quit();
    // Set by the scheduler, which owns the pause: while paused, held glows stay held.
    void set_paused(bool paused);

    // Dismisses the given firing, or the newest one on screen; none when there is nothing to dismiss.
    Result<std::optional<DismissedFiring>> dismiss(std::optional<std::int64_t> firing_id, std::string_view method);

    // The window host has the window labelled `label` on screen: the first time for a firing's glow, that glow is
    // recorded as shown, with its notification and timeout. Again (a new host after a crash) or for another window
    // (a preview, one already dismissed): nothing.
    void window_shown(const std::string& label);

    // Marks the firing undone and shows it again.
    Status undo_firing(std::int64_t firing_id);

    // Replaces the preview (if any) with windows for `style`. Previews are ordered by when they were asked for: one
    // overtaken by stop_preview() or a newer preview while its windows were built is never shown.
    Status spawn_preview(const GlowStyle& style, const std::string& name, const std::string& tag);
    void stop_preview();

    // Tells the windows to play their fade-out and effect, and closes them when that is over.
    void fade_and_close(const std::vector<std::string>& labels, std::string_view completion_effect,
                        std::int64_t fade_out_ms, std::int64_t firing_id);

    std::optional<ActiveOverlay> active(std::int64_t firing_id) const;
    // Whether any glow or preview is on screen.
    bool on_screen() const;
    // The glows on screen (shown, not yet dismissed), oldest first.
    struct Glowing {
        std::int64_t firing_id = 0;
        std::string name;
        bool operator==(const Glowing&) const = default;
    };
    std::vector<Glowing> glowing() const;
    // The glows held back and why ("full-screen window", "screen locked", "Do Not Disturb", "away", "paused");
    // a count of 0 when none is.
    struct Held {
        std::size_t count = 0;
        std::string reason;
        bool operator==(const Held&) const = default;
    };
    Held held() const;
    // Heard, on the thread that made it and with no lock of this manager held, after each change of glowing() or
    // held(). Set once, before anything is shown.
    void set_change_listener(std::function<void()> listener) { changed_ = std::move(listener); }
    std::optional<PreviewWindows> preview() const;

  private:
    // `style` as it is drawn: with reduced motion ("reduce_motion" true, or unset and the desktop asks for it) no
    // pulse, no completion effect and fades of at most 100 ms.
    GlowStyle as_drawn(GlowStyle style) const;
    Status show_firing(std::int64_t firing_id, std::int64_t reminder_id);
    // The first window plays the sound when `sound`.
    Result<std::vector<std::string>> build_windows(const std::vector<WindowPlan>& plans, const std::string& prefix,
                                                   const std::string& name, OverlayKind kind, bool sound = false);
    void show_windows(const std::vector<std::string>& labels);
    // The timeout of the given showing: it dismisses the firing only while that showing is the one on screen.
    void timed_out(std::int64_t firing_id, std::uint64_t showing);
    // Closes a glow taken off the table of those on screen and records how it ended.
    Result<std::optional<DismissedFiring>> end_glow(std::int64_t firing_id, ActiveOverlay glow,
                                                    std::string_view method);

    Deps deps_;
    // While the desktop is full-screen or locked (and the settings say so), why glows wait; none: they show.
    std::optional<std::string> hold_reason() const;
    void hold(std::int64_t firing_id, std::int64_t reminder_id, const std::string& reason);
    // Closes a firing whose glow nobody saw (failed, or replaced by a newer one): not counted; a failure is logged.
    void close_unseen(std::int64_t firing_id, std::string_view method);
    void arm_held_check();
    void recheck_held();

    void changed() const {
        if (changed_) changed_();
    }
    std::function<void()> changed_;

    mutable std::mutex held_mutex_;
    std::map<std::int64_t, std::int64_t> held_;  // reminder id → its latest held firing
    std::string held_reason_;                    // why, as last found
    bool held_check_armed_ = false;
    bool paused_ = false;

    mutable std::mutex active_mutex_;
    std::map<std::int64_t, ActiveOverlay> active_;
    std::uint64_t last_showing_ = 0;  // taken by each showing of a firing
    mutable std::mutex preview_mutex_;
    std::optional<PreviewWindows> preview_;
    std::uint64_t preview_generation_ = 0;  // taken by each spawn_preview() and stop_preview()
};

}  // namespace tirvel
