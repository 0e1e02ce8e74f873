/*
 * Takes the glow off the screen, books a row in snoozes for its reminder and then signals the
 * scheduler; with no glow nothing is booked or sent.
 */
#include "app/snooze.h"

namespace tirvel {

Result<std::optional<std::int64_t>> snooze_current_glow(const AppState& state, const Clock& clock,
                                                        std::chrono::minutes by) {
    auto dismissed = state.overlay->dismiss(std::nullopt, kSnoozedFiring);
    if (!dismissed) return std::unexpected(dismissed.error());
    if (!*dismissed) return std::nullopt;
    // Cut to whole seconds: 10:07:30.8 plus 10 minutes is booked as 10:17:30.
    auto due = std::chrono::floor<std::chrono::seconds>(clock.utc_now() + by);
    auto booked = [&]() -> Status {
        auto c = state.db->acquire();
        if (!c) return std::unexpected(c.error());
        return (*c)->execute("INSERT INTO snoozes (reminder_id, due_at) VALUES (?1, ?2)", (*dismissed)->reminder_id,
                             format_rfc3339(due));
    }();
    if (!booked) {
        return std::unexpected(
            std::move(booked.error()).context("snoozing firing " + std::to_string((*dismissed)->firing_id)));
    }
    // Sent after the insert succeeded, so the row is there when the signal is handled.
    state.scheduler_tx->send(SchedulerSignal::reminders_changed());
    return (*dismissed)->firing_id;
}

}  // namespace tirvel
