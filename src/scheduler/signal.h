#pragma once

#include <cstddef>

#include "support/broadcast.h"
#include "support/time.h"

namespace tirvel {

// What the scheduler is told: rebuild the schedule, pause, snooze until an instant, or resume.
struct SchedulerSignal {
    enum class Kind { reminders_changed, pause_indefinite, snooze_until, resume } kind;
    UtcTime until{};  // for snooze_until

    static SchedulerSignal reminders_changed() { return {Kind::reminders_changed}; }
    static SchedulerSignal pause_indefinite() { return {Kind::pause_indefinite}; }
    static SchedulerSignal snooze_until(UtcTime t) { return {Kind::snooze_until, t}; }
    static SchedulerSignal resume() { return {Kind::resume}; }
};

using SchedulerChannel = BroadcastChannel<SchedulerSignal>;
inline constexpr std::size_t kSchedulerChannelCapacity = 16;

}  // namespace tirvel
