#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <queue>
#include <set>
#include <string>
#include <vector>

#include "db/pool.h"
#include "overlay/manager.h"
#include "scheduler/signal.h"
#include "shell/shell.h"
#include "support/time.h"

namespace tirvel {

// Whether reminders fire: running, paused until resumed, or snoozed until an instant.
struct PauseState {
    enum class Kind { running, indefinite, until } kind = Kind::running;
    UtcTime until{};

    static PauseState running() { return {}; }
    static PauseState indefinite() { return {Kind::indefinite}; }
    static PauseState snoozed_until(UtcTime t) { return {Kind::until, t}; }
    bool operator==(const PauseState&) const = default;
};

// "Running", "Indefinite" or "Until(2026-03-01T09:15:00Z)".
std::string debug_text(const PauseState& state);

// The pause state a stored "pause_until" value stands for at `now`; `expired` is set when it is a snooze that has
// run out, whose row is then to be deleted. Absent, non-JSON, non-string and unreadable values mean running.
PauseState read_pause_state(const std::optional<std::string>& stored, UtcTime now, bool& expired);

// The stored "pause_until" value as its JSON text; none without a row.
Result<std::optional<std::string>> load_stored_pause(db::Pool& pool);

// When one reminder is next due. Entries order by `at`, then by reminder id.
struct ScheduleEntry {
    UtcTime at;
    std::int64_t reminder_id;
    bool snoozed = false;  // a snoozed glow's return (the snoozes table), not the reminder's own schedule
    auto operator<=>(const ScheduleEntry&) const = default;
};

// Fires enabled reminders at their due instants, and keeps the pause state. Its decisions are plain methods that
// read the clock they are given; run_scheduler() is the thread that waits between them.
class SchedulerEngine {
  public:
    struct Deps {
        std::shared_ptr<db::Pool> pool;
        std::shared_ptr<OverlayManager> overlay;
        Shell& shell;
        std::shared_ptr<const Clock> clock;
        // How long before a due instant its glows are prepared (zero: never).
        std::chrono::seconds prewarm = kPrewarm;
        // Told when the pause or the snoozed glows may have changed (none: nobody shows them).
        std::function<void()> changed = nullptr;
    };
    static constexpr std::chrono::seconds kMaxWait{30};
    static constexpr std::chrono::seconds kPrewarm{10};

    explicit SchedulerEngine(Deps deps) : deps_(std::move(deps)) {}

    // Loads the persisted pause state and builds the schedule.
    void start();

    // Ends an expired snooze, then says how long to wait for the next deadline (at most 30 seconds): a due instant,
    // or the moment to prepare its glows.
    std::chrono::nanoseconds prepare_wait();

    void on_deadline();
    void on_signal(const SchedulerSignal& signal);
    void on_lag();

    Status load_snoozes();
    Status clear_snoozes(std::int64_t reminder_id, UtcTime now);
    Status rebuild_schedule();
    // Fires every reminder due now and schedules each one's next occurrence, whatever happens to any of them.
    void drain_due();

    const PauseState& pause() const { return pause_; }
    std::vector<ScheduleEntry> schedule() const;  // earliest first

  private:
    // The only way the pause changes: the overlay manager is told, so that held glows wait for its end too.
    void set_pause(PauseState state);
    void tell_changed() const {
        if (deps_.changed) deps_.changed();
    }
    Status persist_pause_state();
    Status clear_pause_state();
    void rebuild_logging(std::string_view failure_prefix);
    // Fires what is due at the clock's reading, then counts every instant up to that reading as covered.
    void drain_if_due();
    void drain_until(UtcTime now);
    void prepare_if_near();
    bool all_prepared(UtcTime due) const;
    Status fire(std::int64_t reminder_id, const std::string& fired_at);
    void reschedule(std::int64_t reminder_id, UtcTime now);

    Deps deps_;
    PauseState pause_;
    std::priority_queue<ScheduleEntry, std::vector<ScheduleEntry>, std::greater<>> heap_;
    struct Schedule {
        std::string expression;
        std::optional<std::string> zone;  // IANA name; none: UTC
        std::optional<std::string> once;  // RFC 3339: due once, at that instant, instead of by the expression
    };
    // When a schedule is next due after `from`. A reminder due once is due at its instant even when that has passed
    // (missed while the program did not run, or while paused): it is switched off when it fires, so an enabled one
    // has not fired yet; after it has, it is never due again.
    Result<UtcTime> next_due(const Schedule& schedule, UtcTime from) const;
    std::map<std::int64_t, Schedule> expressions_;  // enabled reminders' schedules as of the last rebuild
    // The due instant whose glows were last prepared, and the reminders prepared for it.
    UtcTime prepared_due_{};
    std::set<std::int64_t> prepared_ids_;
    // Every occurrence up to this instant has been dealt with (fired, or passed while paused); a rebuild schedules
    // what comes after it, so that an instant between the last drain and the rebuild's own reading is never lost.
    std::optional<UtcTime> covered_;
    std::optional<UtcTime> told_windows_;            // when the shell expects windows next (it starts expecting none)
    std::map<std::int64_t, UtcTime> glowed_minute_;  // by reminder: the minute of its last firing
};

// The scheduler thread's body: waits for a signal or the next deadline, whichever comes first (a fair coin when
// both are ready), until the channel is closed.
void run_scheduler(SchedulerEngine& engine, SchedulerChannel::Receiver receiver, const Clock& clock);

}  // namespace tirvel
