#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "db/pool.h"
#include "overlay/manager.h"
#include "scheduler/engine.h"
#include "scheduler/time_zone.h"
#include "shell/shell.h"
#include "support/executor.h"
#include "support/time.h"

namespace tirvel {

// What the program is doing now, as the tray and the settings page's "now" strip show it. Nothing here is kept:
// each part is read from its owner (the overlay manager's glows and holds, the stored pause, the "quiet_until"
// setting, the snoozes table).
struct NowState {
    std::vector<OverlayManager::Glowing> glowing;  // oldest first
    PauseState pause;
    std::optional<UtcTime> quiet_until;  // ahead of now only
    OverlayManager::Held held;
    struct Snoozed {
        std::string name;
        UtcTime due;
        bool operator==(const Snoozed&) const = default;
    };
    std::vector<Snoozed> snoozed;  // glows put off, soonest first
    bool operator==(const NowState&) const = default;
};

// Whether the desktop shows the tray icon: "shown", "none", or "none_gnome" (GNOME, whose AppIndicator extension
// would show it).
std::string tray_presence(bool available, const std::string& current_desktop);

// Reads each part from its owner at `now`.
Result<NowState> read_now(db::Pool& pool, const OverlayManager& overlay, UtcTime now);

// The state for the page, with every time written by the program on the computer's wall clock: {"glow": {"firing_id",
// "name"} of the newest glow on screen or null, "glows": how many, "paused": "no", "until_resumed" or "until",
// "paused_until": "15:00" or null, "quiet_until": "16:00" or null, "held": {"count", "reason"} or null, "snoozed":
// [{"name", "due": "15:10"}], "tray": tray_presence()}.
Json now_json(const NowState& state, UtcTime now, const TimeZone& computer, const std::string& tray);

// "Holding 2 reminders (full-screen window)"; empty when nothing is held.
std::string holding_text(const OverlayManager::Held& held);

// The tray icon's tooltip: "Tirvel", then what is glowing, paused until, quiet until and held.
std::string now_tooltip(const NowState& state, UtcTime now, const TimeZone& computer);

// The one publisher of NowState: told when a part may have changed, it reads the state again and, when it differs
// from what was last published, sends the pages "now:changed" (now_json) and tells its listener (the tray). It reads
// again by itself when a quiet or a snooze ends. Calls may come from any thread; they are served one at a time.
class NowBoard : public std::enable_shared_from_this<NowBoard> {
  public:
    struct Deps {
        std::shared_ptr<db::Pool> pool;
        std::shared_ptr<OverlayManager> overlay;
        Shell& shell;
        Executor& executor;
        Timers& timers;
        std::shared_ptr<const Clock> clock;
    };
    explicit NowBoard(Deps deps) : deps_(std::move(deps)) {}

    // A part may have changed: the state is read again on the executor (never on the caller's thread, which may be
    // the one the shell's events wait for). Changes close together are read once.
    void changed();
    // The state read now (and published when it differs), for the page's get_now.
    Json current_json();

    // Heard on the thread of changed() with the new state; set once at start, and told the state at the next changed().
    void set_listener(std::function<void(const NowState&)> listener);
    // Whether the tray icon is shown, for the page; asked on any thread.
    void set_tray_presence(std::function<std::string()> presence);

  private:
    // Reads the state and publishes it when it differs; the state as published.
    std::optional<NowState> refresh();
    void arm_expiry_locked(const NowState& state, UtcTime now);

    Deps deps_;
    std::atomic<bool> pending_ = false;
    std::mutex refresh_mutex_;  // held while a reading is published; never taken on the GUI thread
    std::mutex mutex_;          // the members below
    std::optional<NowState> last_;
    std::optional<UtcTime> armed_for_;
    std::function<void(const NowState&)> listener_;
    std::function<std::string()> tray_presence_;
};

}  // namespace tirvel
