#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string_view>

#include "overlay/manager.h"
#include "support/time.h"

namespace tirvel {

struct DismissRecord {
    std::int64_t firing_id;
    std::int64_t reminder_id;
    SteadyTime recorded_at;
};

// The newest user dismissals, which can be undone for a short while.
class DismissHistory {
  public:
    static constexpr std::size_t kCapacity = 5;

    void push(std::int64_t firing_id, std::int64_t reminder_id, SteadyTime now);

    // Drops what is older than `grace`, then takes the newest remaining entry.
    std::optional<DismissRecord> take_newest(SteadyTime now, std::chrono::seconds grace);

  private:
    std::mutex mutex_;
    std::deque<DismissRecord> records_;  // oldest first
};

// The shortcut's, the tray's and dismiss_current's dismissal: the newest glow, remembered for undo.
// The dismissed firing's id, or none when nothing was on screen.
Result<std::optional<std::int64_t>> dismiss_by_user(OverlayManager& overlay, DismissHistory& history,
                                                    const Clock& clock, std::string_view method);

// How long a dismissal can be undone: the setting "undo_grace_seconds" (1 to 3600), 10 seconds without it.
inline constexpr std::chrono::seconds kDefaultUndoGrace{10};
std::chrono::seconds undo_grace(db::Pool& pool);

// Restores the newest dismissal inside the grace period (undo_grace); its firing id, or none.
Result<std::optional<std::int64_t>> undo_newest_dismissal(OverlayManager& overlay, DismissHistory& history,
                                                          const Clock& clock, db::Pool& pool);

}  // namespace tirvel
