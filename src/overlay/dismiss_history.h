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
    static constexpr std::chrono::seconds kGrace{10};

    void push(std::int64_t firing_id, std::int64_t reminder_id, SteadyTime now);

    // Drops what is older than the grace period, then takes the newest remaining entry.
    std::optional<DismissRecord> take_newest(SteadyTime now);

  private:
    std::mutex mutex_;
    std::deque<DismissRecord> records_;  // oldest first
};

// The shortcut's, the tray's and dismiss_current's dismissal: the newest glow, remembered for undo.
// The dismissed firing's id, or none when nothing was on screen.
Result<std::optional<std::int64_t>> dismiss_by_user(OverlayManager& overlay, DismissHistory& history,
                                                    const Clock& clock, std::string_view method);

// Restores the newest dismissal inside the grace period; its firing id, or none.
Result<std::optional<std::int64_t>> undo_newest_dismissal(OverlayManager& overlay, DismissHistory& history,
                                                          const Clock& clock);

}  // namespace tirvel
