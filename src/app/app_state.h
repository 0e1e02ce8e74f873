#pragma once

#include <memory>

#include "db/pool.h"
#include "overlay/dismiss_history.h"
#include "overlay/manager.h"
#include "support/broadcast.h"
#include "support/time.h"

namespace tirvel {

// What the scheduler is told: rebuild the schedule, pause, snooze until an instant, or resume.
struct SchedulerSignal {
    enum class Kind { reminders_changed, pause_indefinite, snooze_until, resume } kind;
    UtcTime until{};  // for snooze_until
};

using SchedulerChannel = BroadcastChannel<SchedulerSignal>;
inline constexpr std::size_t kSchedulerChannelCapacity = 16;

// The one shared application state, created at start-up and never replaced; each member guards itself.
struct AppState {
    std::shared_ptr<db::Pool> db;
    std::shared_ptr<OverlayManager> overlay;
    std::shared_ptr<SchedulerChannel> scheduler_tx;
    std::shared_ptr<DismissHistory> dismiss_history;
};

}  // namespace tirvel
