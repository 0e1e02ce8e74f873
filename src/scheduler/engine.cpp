/*
 * Fires reminders when they fall due. run_scheduler() loops on one thread: it asks prepare_wait()
 * how long to sleep, then hands a reached deadline, a signal or a lag to the engine. The heap
 * holds the coming instants, both scheduled occurrences and returning snoozes, and is filled from
 * the database. A drain pops what is due, records a firing, tells the shell and the overlay, and
 * puts the next occurrence back. Drains and resumes move the covered instant forward, and a
 * rebuild looks for repeating occurrences after it. start() must come first, since it loads the
 * pause that decides whether anything fires.
 */
#include "scheduler/engine.h"

#include <random>
#include <set>
#include <utility>

#include "db/settings.h"
#include "scheduler/cron.h"
#include "support/log.h"

namespace tirvel {

namespace {

using logging::Level;
constexpr std::string_view kTarget = "tirvel_lib::scheduler::engine";
constexpr std::string_view kPauseKey = "pause_until";

template <class... Parts>
void log(Level level, const Parts&... parts) {
    logging::log(kTarget, level, parts...);
}

// "2026-03-01 09:15:00.500 UTC"
std::string human_utc(UtcTime t) {
    // The text ends in a six-character offset, "+00:00", which is cut off and replaced by " UTC";
    // position 10 is the "T" between date and time.
    std::string text = format_rfc3339(t);
    text[10] = ' ';
    return text.substr(0, text.size() - 6) + " UTC";
}

}  // namespace

std::string debug_text(const PauseState& state) {
    switch (state.kind) {
        case PauseState::Kind::running:
            return "Running";
        case PauseState::Kind::indefinite:
            return "Indefinite";
        case PauseState::Kind::until:
            break;
    }
    std::string text = format_rfc3339(state.until);
    return "Until(" + text.substr(0, text.size() - 6) + "Z)";
}

// Parsing is told not to throw, so broken JSON gives a discarded value that is not a string and
// falls out at the same test as a number or an object. A snooze ending exactly at `now` has
// expired, the same boundary that prepare_wait() uses.
PauseState read_pause_state(const std::optional<std::string>& stored, UtcTime now, bool& expired) {
    expired = false;
    if (!stored) return PauseState::running();
    db::Json value = db::Json::parse(*stored, nullptr, false);
    if (!value.is_string()) return PauseState::running();
    const auto& text = value.get_ref<const std::string&>();
    if (text == "indefinite") return PauseState::indefinite();
    auto until = parse_rfc3339(text);
    if (!until) return PauseState::running();
    if (*until > now) return PauseState::snoozed_until(*until);
    expired = true;
    return PauseState::running();
}

// There are two layers of result: the outer one is a failed database access, the inner empty
// optional is a successful read that found no row. start() warns only about the first.
Result<std::optional<std::string>> load_stored_pause(db::Pool& pool) {
    auto c = pool.acquire();
    if (!c) return std::unexpected(c.error());
    auto stmt = (*c)->prepare("SELECT value FROM settings WHERE key = ?1");
    if (!stmt) return std::unexpected(stmt.error());
    auto row = stmt->bind(1, kPauseKey).step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::optional<std::string>();
    return std::optional<std::string>(stmt->text(0));
}

void SchedulerEngine::start() {
    UtcTime now = deps_.clock->utc_now();
    auto stored = load_stored_pause(*deps_.pool);
    if (!stored) {
        // The pause is unknown here, so reminders run rather than stay silent. The stored row is
        // left alone and is read again at the next start.
        log(Level::warn, "scheduler: load pause state failed: ", stored.error().what());
        set_pause(PauseState::running());
    } else {
        bool expired = false;
        set_pause(read_pause_state(*stored, now, expired));
        // The result can be ignored: a row that stays behind is read as expired again at the next
        // start, which tries the deletion once more.
        if (expired) (void)clear_pause_state();
    }
    if (pause_.kind != PauseState::Kind::running) {
        log(Level::info, "scheduler: starting paused (", debug_text(pause_), ")");
    }
    // The schedule is built even when starting paused. The heap is simply not drained until the
    // pause ends.
    rebuild_logging("scheduler: initial heap build failed: ");
    // Glows left open when the program last ended: never shown (held while the desktop was busy), or on screen when
    // it ended other than by Quit.
    if (auto r = deps_.overlay->hold_left_open(); !r) {
        log(Level::warn, "scheduler: reading the firings left open failed: ", r.error().what());
    }
}

void SchedulerEngine::set_pause(PauseState state) {
    pause_ = state;
    deps_.overlay->set_paused(pause_.kind != PauseState::Kind::running);
}

void SchedulerEngine::rebuild_logging(std::string_view failure_prefix) {
    if (auto r = rebuild_schedule(); !r) log(Level::warn, failure_prefix, r.error().what());
}

Status SchedulerEngine::rebuild_schedule() {
    // Both containers are emptied first because everything below only adds to them. Without this,
    // each rebuild would leave a second entry for the same reminder in the heap.
    heap_ = {};
    expressions_.clear();
    std::vector<std::pair<std::int64_t, Schedule>> rows;
    {
        // The connection lives only in this block. The rows are copied out so that it is given up
        // before load_snoozes() acquires one of its own.
        auto c = deps_.pool->acquire();
        if (!c) return std::unexpected(std::move(c.error()).context("loading enabled reminders"));
        auto stmt = (*c)->prepare("SELECT id, cron_expr, time_zone, once_at FROM reminders WHERE enabled = 1");
        if (!stmt) return std::unexpected(std::move(stmt.error()).context("loading enabled reminders"));
        for (;;) {
            auto row = stmt->step();
            if (!row) return std::unexpected(std::move(row.error()).context("loading enabled reminders"));
            if (!*row) break;
            rows.emplace_back(stmt->int64(0), Schedule{stmt->text(1), stmt->optional_text(2), stmt->optional_text(3)});
        }
    }
    // Starting from the covered instant closes a gap. If the last drain read 09:00:59.9 and this
    // line runs at 09:01:00.1, searching from the clock would skip the 09:01:00 occurrence;
    // searching from 09:00:59.9 finds it, and it is due at once. Only before the first drain or
    // resume is there no covered instant, and the clock is used.
    UtcTime from = covered_.value_or(deps_.clock->utc_now());
    for (const auto& [id, schedule] : rows) {
        expressions_[id] = schedule;
        auto next = next_due(schedule, from);
        if (next) {
            heap_.push({*next, id});
        } else {
            // An expression, zone or instant that cannot be read costs only this reminder its
            // place in the heap; the others are still scheduled.
            log(Level::warn, "skip reminder ", id, ": ", next.error().what());
        }
    }
    // Clearing the heap also dropped the snoozed entries, so each rebuild has to read them back
    // from their table.
    return load_snoozes();
}

Result<UtcTime> SchedulerEngine::next_due(const Schedule& schedule, UtcTime from) const {
    // `from` matters only for repeating reminders. The instant of one due once is returned as it
    // stands, even if it lies in the past, which makes it due immediately.
    if (!schedule.once) return next_occurrence_after(schedule.expression, schedule.zone, from);
    auto at = parse_rfc3339(*schedule.once);
    if (!at) return std::unexpected(std::move(at.error()).context("reading its instant"));
    return *at;
}

Status SchedulerEngine::load_snoozes() {
    auto c = deps_.pool->acquire();
    if (!c) return std::unexpected(std::move(c.error()).context("loading snoozed glows"));
    // A reminder due once is switched off by its own firing, so testing `enabled` alone would lose
    // the glow that was snoozed from that firing. A repeating reminder that is disabled does lose
    // its snoozed glows here.
    auto stmt = (*c)->prepare(
        "SELECT s.reminder_id, s.due_at FROM snoozes s JOIN reminders r ON r.id = s.reminder_id WHERE r.enabled = 1 "
        "OR r.once_at IS NOT NULL");
    if (!stmt) return std::unexpected(std::move(stmt.error()).context("loading snoozed glows"));
    for (;;) {
        auto row = stmt->step();
        if (!row) return std::unexpected(std::move(row.error()).context("loading snoozed glows"));
        if (!*row) return {};
        // A time that does not read (written by hand) counts as due now: the glow is never lost.
        UtcTime at = parse_rfc3339(stmt->text(1)).value_or(deps_.clock->utc_now());
        heap_.push({at, stmt->int64(0), true});
    }
}

Status SchedulerEngine::clear_snoozes(std::int64_t reminder_id, UtcTime now) {
    auto c = deps_.pool->acquire();
    if (!c) return std::unexpected(c.error());
    // Only rows already due are deleted, so a snooze of the same reminder booked for later
    // survives. The bound is cut to the whole second: 09:15:00.7 becomes 09:15:00.
    return (*c)->execute("DELETE FROM snoozes WHERE reminder_id = ?1 AND due_at <= ?2", reminder_id,
                         format_rfc3339(std::chrono::floor<std::chrono::seconds>(now)));
}

std::chrono::nanoseconds SchedulerEngine::prepare_wait() {
    UtcTime now = deps_.clock->utc_now();
    // The end of a timed pause is noticed here and not in on_deadline(), which does nothing while
    // paused. The loop calls this before every wait, so the pause is lifted before the next
    // deadline is handled.
    if (pause_.kind == PauseState::Kind::until && now >= pause_.until) {
        log(Level::info, "scheduler: snooze expired, resuming");
        set_pause(PauseState::running());
        if (auto r = clear_pause_state(); !r)
            log(Level::warn, "scheduler: clear pause setting failed: ", r.error().what());
        covered_ = now;  // what fell due during the pause is not shown afterwards
        rebuild_logging("scheduler: rebuild on auto-resume failed: ");
        tell_changed();
        // The rebuild and the database work took time, and the wait below is measured from this
        // reading.
        now = deps_.clock->utc_now();
    }
    std::optional<UtcTime> windows;
    if (pause_.kind == PauseState::Kind::running && !heap_.empty() && deps_.prewarm > std::chrono::seconds::zero())
        windows = heap_.top().at - deps_.prewarm;
    // The shell hears of this only when the value changes, although the loop comes through here on
    // each turn. An empty value withdraws an earlier announcement, for example when a pause
    // begins.
    if (told_windows_ != windows) {
        told_windows_ = windows;
        deps_.shell.expect_windows(windows);
    }
    std::optional<UtcTime> target;
    if (pause_.kind == PauseState::Kind::until) {
        target = pause_.until;
    } else if (pause_.kind == PauseState::Kind::running && !heap_.empty()) {
        target = heap_.top().at;
        // Each due instant can have two deadlines. With 09:15:00 due and ten seconds of prewarm,
        // the first wait ends at 09:14:50; once the glows are prepared, the target becomes
        // 09:15:00 itself. Without the all_prepared() test, the wait would be zero for those ten
        // seconds and the loop would spin.
        if (deps_.prewarm > std::chrono::seconds::zero() && !all_prepared(*target)) *target -= deps_.prewarm;
    }
    if (!target) return kMaxWait;
    // An instant already past gives zero rather than a negative wait. One that is 290 seconds away
    // gives 30, so the wall clock is read again at least that often; the sleep itself runs on the
    // steady clock and would not notice the wall clock being set.
    return std::clamp<std::chrono::nanoseconds>(*target - now, std::chrono::nanoseconds::zero(), kMaxWait);
}

void SchedulerEngine::on_deadline() {
    if (pause_.kind != PauseState::Kind::running) return;
    // Draining comes first, so that the top of the heap is then the next instant to prepare for
    // and not one that has just been reached.
    drain_if_due();
    prepare_if_near();
}

bool SchedulerEngine::all_prepared(UtcTime due) const {
    if (prepared_due_ != due) return false;
    // A priority queue cannot be walked through, so a copy is popped instead. Equal instants come
    // out one after another, and the loop stops at the first later one.
    for (auto copy = heap_; !copy.empty() && copy.top().at == due; copy.pop()) {
        if (!prepared_ids_.contains(copy.top().reminder_id)) return false;
    }
    return true;
}

void SchedulerEngine::prepare_if_near() {
    if (deps_.prewarm <= std::chrono::seconds::zero() || heap_.empty()) return;
    UtcTime due = heap_.top().at;
    if (due - deps_.clock->utc_now() > deps_.prewarm || all_prepared(due)) return;
    // The prepared ids belong to one due instant only. When another instant reaches the top, they
    // are forgotten, or a reminder prepared for 09:15 would pass as prepared for 09:30.
    if (prepared_due_ != due) {
        prepared_due_ = due;
        prepared_ids_.clear();
    }
    // Every reminder due at that instant not prepared yet (one saved a moment ago too); a glow that cannot be
    // prepared simply takes the usual way when due.
    for (auto copy = heap_; !copy.empty() && copy.top().at == due; copy.pop()) {
        // The id is recorded before the attempt, so a failed preparation is not repeated.
        // Otherwise all_prepared() would stay false and prepare_wait() would return zero until the
        // instant came.
        if (!prepared_ids_.insert(copy.top().reminder_id).second) continue;
        if (auto r = deps_.overlay->prepare(copy.top().reminder_id); !r) {
            log(Level::debug, "scheduler: preparing reminder ", copy.top().reminder_id, " failed: ", r.error().what());
        }
    }
}

void SchedulerEngine::on_signal(const SchedulerSignal& signal) {
    drain_if_due();  // a signal that arrives with a deadline reached never takes that occurrence with it
    switch (signal.kind) {
        case SchedulerSignal::Kind::reminders_changed:
            log(Level::debug, "scheduler: reminders changed, rebuilding");
            rebuild_logging("scheduler: rebuild failed: ");
            // The settings page reads its list again: a reminder may have come from the tray or the command line.
            deps_.shell.emit_all("reminders:changed", Json::object());
            break;
        case SchedulerSignal::Kind::pause_indefinite:
            log(Level::info, "scheduler: paused (indefinite)");
            set_pause(PauseState::indefinite());
            // This writes the pause just set, so it must follow set_pause(). If writing fails, the
            // pause still holds for as long as the program runs.
            if (auto r = persist_pause_state(); !r)
                log(Level::warn, "scheduler: persist pause failed: ", r.error().what());
            break;
        case SchedulerSignal::Kind::snooze_until:
            log(Level::info, "scheduler: snoozed until ", human_utc(signal.until));
            set_pause(PauseState::snoozed_until(signal.until));
            if (auto r = persist_pause_state(); !r) {
                log(Level::warn, "scheduler: persist snooze failed: ", r.error().what());
            }
            break;
        case SchedulerSignal::Kind::resume:
            log(Level::info, "scheduler: resumed");
            set_pause(PauseState::running());
            covered_ = deps_.clock->utc_now();  // what fell due during the pause is not shown afterwards
            if (auto r = clear_pause_state(); !r) {
                log(Level::warn, "scheduler: clear pause setting failed: ", r.error().what());
            }
            // The heap still holds what fell due during the pause; rebuilding from the covered
            // instant drops the repeating occurrences among it. Reminders due once and snoozed
            // glows keep their own instants, so those that passed meanwhile come due right after
            // resuming.
            rebuild_logging("scheduler: rebuild on resume failed: ");
            break;
    }
    tell_changed();  // the pause, or the snoozed glows (booked before their reminders_changed)
}

void SchedulerEngine::on_lag() {
    drain_if_due();
    // The rebuild reads the reminders afresh, so it does not matter how many change signals were
    // missed.
    rebuild_logging("scheduler: rebuild after lag failed: ");
}

void SchedulerEngine::drain_due() {
    // Unlike drain_if_due(), this does not look at the pause.
    drain_until(deps_.clock->utc_now());
}

void SchedulerEngine::drain_until(UtcTime now) {
    covered_ = now;
    std::string fired_at = format_rfc3339(now);
    // A reminder can be in the heap twice, by its schedule and by a snooze. `due` merges the two
    // into one firing, while the other sets remember which follow-up each one needs. All entries
    // are popped before any fires, because reschedule() pushes into the same heap.
    std::set<std::int64_t> due, scheduled, snoozed;
    while (!heap_.empty() && heap_.top().at <= now) {
        due.insert(heap_.top().reminder_id);
        (heap_.top().snoozed ? snoozed : scheduled).insert(heap_.top().reminder_id);
        heap_.pop();
    }
    // Each reminder fires once per drain. A failure for one is logged and touches neither the others nor its own
    // next occurrence: a database busy for a moment or a display being reconfigured costs one glow, never the
    // reminder. A snoozed glow that came back is done with; the reminder's own schedule goes on untouched.
    // One glow per reminder per minute: a snooze that comes back in the minute its schedule glowed already (or the
    // other way round) is spent without a second glow.
    auto minute = std::chrono::floor<std::chrono::minutes>(now);
    for (std::int64_t reminder_id : due) {
        if (auto known = expressions_.find(reminder_id);
            scheduled.contains(reminder_id) && known != expressions_.end() && known->second.once) {
            auto at = parse_rfc3339(*known->second.once);
            // This decides only whether the lateness is logged; the reminder fires either way.
            if (at && now - *at >= std::chrono::minutes(1)) {
                log(Level::info, "scheduler: reminder ", reminder_id, " was due once at ", *known->second.once,
                    " (missed meanwhile); firing it late");
            }
        }
        // The minute is stored before firing, so a failed attempt uses it up too. A schedule that
        // fired at 09:15:00 and a snooze back at 09:15:20 share the minute 09:15, and the second
        // is skipped. A reminder seen for the first time gets the clock's epoch from the map,
        // which does not match the present minute.
        if (std::exchange(glowed_minute_[reminder_id], minute) == minute) {
            log(Level::info, "scheduler: reminder ", reminder_id, " glowed this minute already");
        } else if (auto fired = fire(reminder_id, fired_at); !fired) {
            log(Level::warn, "scheduler: drain failed: ",
                std::move(fired.error()).context("firing reminder " + std::to_string(reminder_id)).what());
        }
        if (snoozed.contains(reminder_id)) {
            // The row goes even if the glow failed or was skipped. If the deletion itself fails,
            // the next rebuild reads the row again and the glow is due at once.
            if (auto r = clear_snoozes(reminder_id, now); !r) {
                log(Level::warn, "scheduler: clearing the snooze of reminder ", reminder_id,
                    " failed: ", r.error().what());
            }
            tell_changed();
        }
        // After a snooze alone, the scheduled entry is still in the heap, and another push would
        // double it. The search starts from `now`, not from the popped instant, so missed
        // occurrences collapse: an every-minute reminder held up from 09:00 to 09:30:10 fires once
        // and is next due at 09:31.
        if (scheduled.contains(reminder_id)) reschedule(reminder_id, now);
    }
}

void SchedulerEngine::drain_if_due() {
    // One reading serves both the test and the drain, so nothing can fall due between the two and
    // be counted as covered without firing.
    UtcTime now = deps_.clock->utc_now();
    if (pause_.kind == PauseState::Kind::running && !heap_.empty() && heap_.top().at <= now) {
        drain_until(now);
    } else {
        covered_ = now;  // nothing was due, or a pause passes it by
    }
}

Status SchedulerEngine::fire(std::int64_t reminder_id, const std::string& fired_at) {
    std::int64_t firing_id = 0;
    {
        // The connection is held only for the write and is given up before the shell and the
        // overlay are called.
        auto c = deps_.pool->acquire();
        if (!c) return std::unexpected(std::move(c.error()).context("insert firing"));
        // The firing and, for a reminder due once, its switching off: together or not at all, so that it fires once.
        auto written = [&]() -> Status {
            auto tx = db::Transaction::begin(**c);
            if (!tx) return std::unexpected(tx.error());
            auto stmt = (*c)->prepare("INSERT INTO firings (reminder_id, fired_at) VALUES (?1, ?2) RETURNING id");
            if (!stmt) return std::unexpected(stmt.error());
            auto row = stmt->bind_all(reminder_id, fired_at).step();
            if (!row) return std::unexpected(row.error());
            // The id is read while the statement stands on its returned row, before run() is
            // called on it.
            firing_id = stmt->int64(0);
            if (auto done = stmt->run(); !done) return done;
            // For a repeating reminder the condition matches no row, so the same statement serves
            // both kinds.
            if (auto off = (*c)->execute("UPDATE reminders SET enabled = 0, updated_at = ?2 WHERE id = ?1 AND "
                                         "once_at IS NOT NULL AND enabled = 1",
                                         reminder_id, fired_at);
                !off) {
                return off;
            }
            return tx->commit();
        }();
        if (!written) return std::unexpected(std::move(written.error()).context("insert firing"));
    }
    log(Level::info, "scheduler: fire reminder ", reminder_id, " (firing ", firing_id, ")");
    Json payload = Json::object();
    payload["firing_id"] = firing_id;
    payload["reminder_id"] = reminder_id;
    payload["fired_at"] = fired_at;
    // The event goes out after the commit, so a listener that looks up the firing by its id can
    // find it. If the overlay then fails, the firing stays recorded and only the error is
    // returned.
    deps_.shell.emit_all("reminder:fire", payload);

    if (auto shown = deps_.overlay->spawn_for_firing(firing_id, reminder_id); !shown) {
        return std::unexpected(std::move(shown.error()).context("showing firing " + std::to_string(firing_id)));
    }
    return {};
}

void SchedulerEngine::reschedule(std::int64_t reminder_id, UtcTime now) {
    std::optional<Schedule> expression;
    // The row is read again because fire() may have just switched the reminder off, and it may
    // have been edited since the last rebuild. A missing or disabled row is a successful read that
    // leaves `expression` empty, which is different from a failed read.
    auto read = [&]() -> Status {
        auto c = deps_.pool->acquire();
        if (!c) return std::unexpected(c.error());
        auto stmt = (*c)->prepare("SELECT cron_expr, enabled, time_zone, once_at FROM reminders WHERE id = ?1");
        if (!stmt) return std::unexpected(stmt.error());
        auto row = stmt->bind(1, reminder_id).step();
        if (!row) return std::unexpected(row.error());
        if (*row && stmt->int64(1) == 1) {
            expression = Schedule{stmt->text(0), stmt->optional_text(2), stmt->optional_text(3)};
        }
        return {};
    }();
    if (read) {
        if (expression) {
            expressions_[reminder_id] = *expression;
        } else {
            expressions_.erase(reminder_id);  // deleted or disabled
        }
    } else if (auto known = expressions_.find(reminder_id); known != expressions_.end()) {
        // The schedule as of the last rebuild: a change since then has its own rebuild on the way.
        log(Level::warn, "scheduler: reading reminder ", reminder_id,
            " failed, keeping its known schedule: ", read.error().what());
        expression = known->second;
    }
    // A reminder due once that has fired is switched off; one still on (its switching off failed) is not due again.
    if (!expression || expression->once) return;
    if (auto next = next_due(*expression, now)) heap_.push({*next, reminder_id});
}

Status SchedulerEngine::persist_pause_state() {
    // The pause must not be running here: its unset instant would be stored as a snooze that ended
    // long ago.
    std::string value = pause_.kind == PauseState::Kind::indefinite ? "indefinite" : format_rfc3339(pause_.until);
    auto c = deps_.pool->acquire();
    if (!c) return std::unexpected(std::move(c.error()).context("save pause setting"));
    if (auto r = db::write_setting(**c, kPauseKey, value); !r) {
        return std::unexpected(std::move(r.error()).context("save pause setting"));
    }
    return {};
}

Status SchedulerEngine::clear_pause_state() {
    auto c = deps_.pool->acquire();
    if (!c) return std::unexpected(std::move(c.error()).context("clear pause setting"));
    if (auto r = db::delete_setting(**c, kPauseKey); !r) {
        return std::unexpected(std::move(r.error()).context("clear pause setting"));
    }
    return {};
}

std::vector<ScheduleEntry> SchedulerEngine::schedule() const {
    // The queue gives up its entries only from the top, so a copy is emptied and the engine's own
    // heap stays as it is.
    auto copy = heap_;
    std::vector<ScheduleEntry> out;
    while (!copy.empty()) {
        out.push_back(copy.top());
        copy.pop();
    }
    return out;
}

void run_scheduler(SchedulerEngine& engine, SchedulerChannel::Receiver receiver, const Clock& clock) {
    std::mt19937 coin{std::random_device{}()};
    engine.start();
    for (;;) {
        auto wait = engine.prepare_wait();
        // Both a reached deadline and a waiting signal are ready: either may go first, so neither starves.
        if (wait <= std::chrono::nanoseconds::zero() && coin() % 2 == 0) {
            engine.on_deadline();
            continue;
        }
        // The wait was worked out from UTC but is slept on the steady clock, so a change of the
        // wall clock neither stretches nor shortens this sleep; the next prepare_wait() takes it
        // into account.
        auto received = receiver.recv_until(clock.steady_now() + wait);
        if (auto* signal = std::get_if<SchedulerSignal>(&received)) {
            engine.on_signal(*signal);
        } else if (std::holds_alternative<SchedulerChannel::Lagged>(received)) {
            engine.on_lag();
        } else if (std::holds_alternative<SchedulerChannel::Timeout>(received)) {
            engine.on_deadline();
        } else {
            log(Level::info, "scheduler: signal channel closed, exiting");
            return;
        }
    }
}

}  // namespace tirvel
