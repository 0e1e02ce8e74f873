/*
 * Keeps the latest user dismissals in memory so that they can be undone. A dismissal that succeeds
 * in the overlay is pushed with the steady clock's time; an undo takes the newest entry still
 * inside the grace period and hands its firing back to the overlay. The mutex guards the list
 * alone and is not held during overlay calls.
 */
#include "overlay/dismiss_history.h"

#include "db/settings.h"

namespace tirvel {

void DismissHistory::push(std::int64_t firing_id, std::int64_t reminder_id, SteadyTime now) {
    std::lock_guard lock(mutex_);
    records_.push_back({firing_id, reminder_id, now});
    while (records_.size() > kCapacity) records_.pop_front();
}

std::optional<DismissRecord> DismissHistory::take_newest(SteadyTime now, std::chrono::seconds grace) {
    std::lock_guard lock(mutex_);
    // A clock younger than the grace period has nothing older than the grace period.
    if (now.time_since_epoch() >= grace) {
        // An entry exactly as old as the grace period survives: at 100 s with a grace of 10 s, one
        // from 90 s stays and one from 89 s goes.
        SteadyTime cutoff = now - grace;
        while (!records_.empty() && records_.front().recorded_at < cutoff) records_.pop_front();
    }
    if (records_.empty()) return std::nullopt;
    DismissRecord newest = records_.back();
    records_.pop_back();
    return newest;
}

Result<std::optional<std::int64_t>> dismiss_by_user(OverlayManager& overlay, DismissHistory& history,
                                                    const Clock& clock, std::string_view method) {
    auto dismissed = overlay.dismiss(std::nullopt, method);
    if (!dismissed) return std::unexpected(dismissed.error());
    if (!*dismissed) return std::nullopt;
    history.push((*dismissed)->firing_id, (*dismissed)->reminder_id, clock.steady_now());
    return (*dismissed)->firing_id;
}

std::chrono::seconds undo_grace(db::Pool& pool) {
    auto c = pool.acquire();
    if (!c) return kDefaultUndoGrace;
    auto value = db::read_setting(**c, "undo_grace_seconds");
    if (!value || !value->is_number()) return kDefaultUndoGrace;
    double seconds = value->get<double>();
    // Written as a negated range so that NaN falls to the default too; 2.9 is cut to 2 seconds,
    // and 0.5 gives the default.
    if (!(seconds >= 1 && seconds <= 3600)) return kDefaultUndoGrace;
    return std::chrono::seconds(static_cast<std::int64_t>(seconds));
}

Result<std::optional<std::int64_t>> undo_newest_dismissal(OverlayManager& overlay, DismissHistory& history,
                                                          const Clock& clock, db::Pool& pool) {
    auto newest = history.take_newest(clock.steady_now(), undo_grace(pool));
    if (!newest) return std::nullopt;
    if (auto r = overlay.undo_firing(newest->firing_id); !r) return std::unexpected(r.error());
    return newest->firing_id;
}

}  // namespace tirvel
