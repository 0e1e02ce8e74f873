/*
 * Drives a SchedulerEngine by hand on a manual clock, so minutes or days of scheduling run at once
 * and can be checked to the millisecond. Tests write rows with SQL and call start(), which reads
 * them; rows changed later reach the engine through a reminders_changed() signal. From there
 * tick() alternates prepare_wait() and on_deadline() as the scheduler thread would, and the
 * results are read from the firings table, the engine's schedule, the fake shell's windows and
 * events, and the captured log. The engine and the overlay manager share one database pool, shell
 * and clock, so a firing's row and its window can be compared directly. The last test instead runs
 * the scheduler loop itself over a prefilled signal channel.
 */
#include "scheduler/engine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "app/now.h"
#include "db/open.h"
#include "support/fake_shell.h"
#include "support/fake_timers.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"
#include "support/temp_dir.h"
#include "support/test_app.h"

namespace tirvel {
namespace {

using namespace std::chrono_literals;
using logging::Level;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The text must be a valid RFC 3339 instant, since the parse result is unwrapped with no error
// path here; it is meant for literals.
UtcTime at(std::string_view text) {
    return parse_rfc3339(text).value();
}

// Holds what outlives an engine: database, overlay manager, shell, timers and clock. The engine
// itself is a local of each test, so a test can write rows before the first start() or build a
// second engine on the same database, as after a restart.
class Engine : public ::testing::Test {
  protected:
    void SetUp() override {
        // The pool has to exist before the overlay manager, which receives it on the next line.
        pool_ = db::open_database(dir_.path(), clock_).value();
        overlay_ = OverlayManager::create(OverlayManager::Deps{shell_, pool_, clock_, timers_});
    }

    // Without preparing glows ahead unless asked: most cases are about the due instants alone.
    std::unique_ptr<SchedulerEngine> make_engine(std::chrono::seconds prewarm = 0s) {
        // A second call gives a fresh engine on the same database and fakes, so a pause stored
        // through one engine is found by the next at start(). With a prewarm of 10s, a reminder
        // due at 10:01:00 adds a deadline at 10:00:50; with 0s the due instant itself is the first
        // one.
        return std::make_unique<SchedulerEngine>(SchedulerEngine::Deps{pool_, overlay_, shell_, clock_, prewarm});
    }

    // The expression is pasted into the SQL, so it must not contain a single quote. The timestamps
    // are dummies. Adding a row does not tell a running engine about it: follow it with start() or
    // a reminders_changed() signal.
    std::int64_t add_reminder(const std::string& cron, int enabled = 1) {
        exec("INSERT INTO reminders (name, cron_expr, glow_style_id, enabled, created_at, updated_at) VALUES ('r', '" +
             cron + "', 1, " + std::to_string(enabled) + ", 'x', 'x')");
        // The new row is taken to be the one with the largest id. In a fresh database the first
        // reminder gets id 1, which several expectations below spell out.
        return std::stoll(query("SELECT MAX(id) FROM reminders"));
    }

    // A reminder due once, at `once_at`.
    std::int64_t add_once(const std::string& once_at, int enabled = 1) {
        auto id = add_reminder("", enabled);
        // The row is complete only after this second statement, so call the helper before the
        // engine reads the reminders.
        exec("UPDATE reminders SET once_at = '" + once_at + "' WHERE id = " + std::to_string(id));
        return id;
    }

    void exec(const std::string& sql) { testing::exec(*pool_, sql); }
    std::string query(const std::string& sql) { return testing::query(*pool_, sql); }

    // Gives one "reminder_id fired_at" string per row in the order the rows were inserted, for
    // example "1 2026-03-10T10:01:00+00:00". Dismissed, failed and held firings are included, so
    // this shows what was recorded and not what is on screen.
    std::vector<std::string> firings() {
        auto c = pool_->acquire().value();
        auto stmt = c->prepare("SELECT reminder_id || ' ' || fired_at FROM firings ORDER BY id").value();
        std::vector<std::string> out;
        while (stmt.step().value()) out.push_back(stmt.text(0));
        return out;
    }

    // Lives through `by` as the scheduler thread does: it waits as long as prepare_wait() says (a due instant, or
    // the 30-second cap) and every wait that runs out ends in on_deadline(), whether anything is due or not.
    void tick(std::chrono::nanoseconds by, SchedulerEngine& engine) {
        // Example with a reminder due each minute, no prewarm, and 90s from 10:00:30: a wait of
        // 30s fires 10:01:00, the next 30s is just the cap and ends at 10:01:30, the third fires
        // 10:02:00, and nothing is left of the 90s. Because the test is <=, a deadline exactly at
        // the end of the span is still handled. Note that prepare_wait() is not a plain getter: it
        // also ends a snooze that has run out.
        for (auto wait = engine.prepare_wait(); wait <= by; wait = engine.prepare_wait()) {
            clock_->advance(wait);
            by -= wait;
            engine.on_deadline();
            // A wait of zero is legitimate once, as with a reminder missed before start(). If it
            // is still zero after on_deadline(), the span would never shrink and the loop would
            // not end, so the test fails here instead.
            if (wait == 0ns && engine.prepare_wait() == 0ns) {
                ADD_FAILURE() << "a deadline that stays reached after on_deadline()";
                return;
            }
        }
        // What remains is shorter than the next wait, so the clock moves on without a deadline, as
        // when the thread is still waiting.
        clock_->advance(by);
    }

    // The machine was asleep for `by`: the thread's wait ran out long ago and it wakes once.
    void sleep(std::chrono::nanoseconds by, SchedulerEngine& engine) {
        clock_->advance(by);
        engine.on_deadline();
    }

    // Members are destroyed in reverse order, so the overlay manager and the pool go before the
    // timers, shell and clock they were given, and the directory holding the database goes last.
    // Keep this order when adding members.
    testing::TempDir dir_;
    // Starting at half past the minute puts the first whole minute exactly 30 seconds away, so the
    // first due instant and the 30-second cap coincide.
    std::shared_ptr<testing::ManualClock> clock_ = std::make_shared<testing::ManualClock>(at("2026-03-10T10:00:30Z"));
    testing::FakeShell shell_;
    testing::FakeTimers timers_;
    std::shared_ptr<db::Pool> pool_;
    std::shared_ptr<OverlayManager> overlay_;
};

TEST_F(Engine, RemindersDueInTheSameMinuteFireInOneDrainWithOneFiredAt) {
    auto a = add_reminder("* * * * *");
    auto b = add_reminder("*/2 * * * *");
    add_reminder("* * * * *", 0);
    auto engine = make_engine();
    engine->start();
    // Entries are sorted by instant. From 10:00:30 the next even minute is 10:02, so the second
    // reminder comes later, and the disabled third one has no entry.
    EXPECT_EQ(engine->schedule(),
              (std::vector<ScheduleEntry>{{at("2026-03-10T10:01:00Z"), a}, {at("2026-03-10T10:02:00Z"), b}}));
    EXPECT_EQ(engine->prepare_wait(), 30s);

    tick(30s, *engine);  // exactly 10:01:00: due now
    // Two waits of 30s lead to 10:02:00, where both reminders are due. Their firings, ids 2 and 3,
    // carry the same fired_at although they are two rows and two events.
    tick(60s, *engine);
    EXPECT_THAT(firings(), ElementsAre("1 2026-03-10T10:01:00+00:00", "1 2026-03-10T10:02:00+00:00",
                                       "2 2026-03-10T10:02:00+00:00"));
    std::vector<std::string> fire_events;
    for (const auto& e : shell_.events()) {
        if (e.name == "reminder:fire") fire_events.push_back(e.to + " " + e.payload.dump());
    }
    EXPECT_THAT(fire_events,
                ElementsAre(R"(* {"firing_id":1,"reminder_id":1,"fired_at":"2026-03-10T10:01:00+00:00"})",
                            R"(* {"firing_id":2,"reminder_id":1,"fired_at":"2026-03-10T10:02:00+00:00"})",
                            R"(* {"firing_id":3,"reminder_id":2,"fired_at":"2026-03-10T10:02:00+00:00"})"));
    // Reminder 1 has fired twice and its first glow was not dismissed, so it accounts for two of
    // the three windows.
    EXPECT_EQ(shell_.windows().size(), 3u) << "each firing is on screen";
    EXPECT_EQ(engine->schedule().front().at, at("2026-03-10T10:03:00Z"));
}

TEST_F(Engine, GlowsArePreparedOnceAheadOfTheirDueInstantAndTheFiringAsksForTheSameWindows) {
    auto a = add_reminder("* * * * *");
    add_reminder("*/2 * * * *");
    auto engine = make_engine(10s);
    engine->start();
    // The deadline is the due instant less the prewarm: 10:01:00 minus 10s is 10:00:50, which is
    // 20s from now and under the 30-second cap.
    EXPECT_EQ(engine->prepare_wait(), 20s);  // 10:00:50, ten seconds before 10:01:00
    tick(20s, *engine);
    auto prepared = shell_.prepared();
    ASSERT_EQ(prepared.size(), 1u);  // only the reminder due at 10:01:00, on the one monitor
    EXPECT_THAT(prepared[0].url, ::testing::StartsWith("/overlay/?"));
    EXPECT_EQ(engine->prepare_wait(), 10s);
    engine->on_deadline();  // woken early: nothing is prepared twice
    EXPECT_EQ(shell_.prepared().size(), 1u);
    EXPECT_THAT(firings(), IsEmpty());

    tick(10s, *engine);
    EXPECT_THAT(firings(), ElementsAre(std::to_string(a) + " 2026-03-10T10:01:00+00:00"));
    auto windows = shell_.windows();
    ASSERT_EQ(windows.size(), 1u);
    // A prepared window is of use only if the firing asks for the same page in the same place, so
    // both the url and the area have to match.
    EXPECT_EQ(windows.begin()->second.url, prepared[0].url);
    EXPECT_EQ(windows.begin()->second.area, prepared[0].area);
    // The next instant (10:02:00, both reminders) is prepared in its turn.
    EXPECT_EQ(engine->prepare_wait(), 30s);
    // From 10:01:00 these two ticks reach 10:01:50, ten seconds before 10:02:00. Both reminders
    // are due then, so two more windows join the first one: 1 + 2 = 3.
    tick(30s, *engine);
    tick(20s, *engine);
    EXPECT_EQ(shell_.prepared().size(), 3u);
}

TEST_F(Engine, AReminderSavedAfterTheOthersWerePreparedIsPreparedToo) {
    add_reminder("* * * * *");
    auto engine = make_engine(10s);
    engine->start();
    // The wait of 20s ends at 10:00:50 and prepares the first glow; the other 5s pass without a
    // deadline.
    tick(25s, *engine);  // 10:00:55: the first is prepared
    ASSERT_EQ(shell_.prepared().size(), 1u);
    add_reminder("* * * * *");  // saved five seconds before the due instant
    // The new reminder's own preparation instant, 10:00:50, is already five seconds past. The
    // engine has to catch it up for this reminder alone, without preparing the first one again.
    engine->on_signal(SchedulerSignal::reminders_changed());
    tick(1s, *engine);
    EXPECT_EQ(shell_.prepared().size(), 2u);
    tick(1s, *engine);
    EXPECT_EQ(shell_.prepared().size(), 2u) << "each once";
}

TEST_F(Engine, NothingIsPreparedWhilePausedOrWhenSwitchedOff) {
    add_reminder("* * * * *");
    auto paused = make_engine(10s);
    paused->start();
    paused->on_signal(SchedulerSignal::pause_indefinite());
    // Ends at 10:00:50, the instant at which the glow would have been prepared had the engine been
    // running.
    tick(20s, *paused);
    EXPECT_THAT(shell_.prepared(), IsEmpty());
    // A pause is stored in the settings table and read back by start(). Without this resume the
    // second engine would start paused and its firing below would not happen.
    paused->on_signal(SchedulerSignal::resume());

    auto off = make_engine(0s);
    off->start();
    EXPECT_EQ(off->prepare_wait(), 10s);  // straight to the due instant, 10:01:00
    tick(10s, *off);
    EXPECT_THAT(shell_.prepared(), IsEmpty());
    EXPECT_EQ(firings().size(), 1u);
}

// The window host is kept between glows that come often; it learns from the scheduler when windows are next needed.
TEST_F(Engine, TheShellIsToldWhenWindowsWillNextBePrepared) {
    auto id = add_reminder("*/2 * * * *");
    auto engine = make_engine(10s);
    engine->start();
    engine->prepare_wait();
    // The occurrence at 10:02:00 fires on the way, which moves the next one to 10:04:00.
    tick(2min, *engine);  // through 10:02:00 to 10:02:30
    engine->on_signal(SchedulerSignal::pause_indefinite());
    engine->prepare_wait();
    engine->on_signal(SchedulerSignal::resume());
    engine->prepare_wait();
    exec("UPDATE reminders SET enabled = 0 WHERE id = " + std::to_string(id));
    engine->on_signal(SchedulerSignal::reminders_changed());
    engine->prepare_wait();
    // Each instant is the due time less 10s: 10:02:00 gives 10:01:50 and 10:04:00 gives 10:03:50.
    // Pausing and disabling the reminder each give an empty value, and the resume between them
    // announces 10:03:50 again.
    EXPECT_THAT(shell_.expected_windows(), ElementsAre(at("2026-03-10T10:01:50Z"), at("2026-03-10T10:03:50Z"),
                                                       std::nullopt, at("2026-03-10T10:03:50Z"), std::nullopt))
        << "each change once; none while paused or with nothing due";

    // The reminder is switched on again so that the silence below comes from the zero prewarm and
    // not from an empty schedule.
    exec("UPDATE reminders SET enabled = 1 WHERE id = " + std::to_string(id));
    auto unprepared = make_engine(0s);  // glows are not prepared ahead: no windows to expect
    unprepared->start();
    unprepared->prepare_wait();
    EXPECT_EQ(shell_.expected_windows().size(), 5U) << "nothing told";
}

TEST_F(Engine, MissedOccurrencesFireOnceThenTheScheduleResumes) {
    add_reminder("* * * * *");
    auto engine = make_engine();
    engine->start();
    // Ten occurrences, 10:01 to 10:10, go by in a single jump to 10:10:30. One firing stands for
    // them, stamped with the moment of waking and not with a due instant, and the schedule goes on
    // from 10:11:00.
    sleep(10min, *engine);
    EXPECT_THAT(firings(), ElementsAre("1 2026-03-10T10:10:30+00:00"));
    EXPECT_EQ(engine->schedule().front().at, at("2026-03-10T10:11:00Z"));
}

TEST_F(Engine, AnEmptyScheduleWakesEveryThirtySecondsAndDoesNothing) {
    auto engine = make_engine();
    engine->start();
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(engine->prepare_wait(), 30s);
        clock_->advance(30s);
        engine->on_deadline();
    }
    EXPECT_THAT(firings(), IsEmpty());
}

TEST_F(Engine, PausedNothingFiresAndResumeSkipsWhatWasMissed) {
    add_reminder("* * * * *");
    auto engine = make_engine(10s);
    engine->start();
    testing::LogCapture log;
    engine->on_signal(SchedulerSignal::pause_indefinite());
    // The value is stored as a JSON string, so the quotation marks are part of it.
    EXPECT_EQ(query("SELECT value FROM settings WHERE key = 'pause_until'"), "\"indefinite\"");
    tick(5min, *engine);  // ten waits of 30 seconds, each ending in a deadline
    engine->on_deadline();
    EXPECT_THAT(firings(), IsEmpty());
    EXPECT_THAT(shell_.prepared(), IsEmpty());
    EXPECT_EQ(engine->prepare_wait(), 30s);

    // The occurrences from 10:01 to 10:05 are dropped here, unlike those slept through, which are
    // made up for by one firing. The on_deadline() right after would expose one left behind.
    engine->on_signal(SchedulerSignal::resume());  // at 10:05:30
    EXPECT_EQ(query("SELECT COUNT(*) FROM settings WHERE key = 'pause_until'"), "0");
    engine->on_deadline();
    EXPECT_THAT(firings(), IsEmpty());
    tick(30s, *engine);
    EXPECT_THAT(firings(), ElementsAre("1 2026-03-10T10:06:00+00:00"));
    EXPECT_THAT(log.messages(Level::info), Contains("scheduler: paused (indefinite)"));
    EXPECT_THAT(log.messages(Level::info), Contains("scheduler: resumed"));
}

TEST_F(Engine, ALaterSnoozeReplacesAnEarlierOneAndExpiresByItself) {
    add_reminder("* * * * *");
    auto engine = make_engine();
    engine->start();
    testing::LogCapture log;
    engine->on_signal(SchedulerSignal::snooze_until(clock_->utc_now() + 15min));
    // Issued second but ending earlier, 10:05:30.500 against 10:15:30, it still wins: the newest
    // request counts, not the longest. The odd half second checks that fractions survive in the
    // state, the stored value and the log.
    engine->on_signal(SchedulerSignal::snooze_until(clock_->utc_now() + 5min + 500ms));
    EXPECT_EQ(engine->pause(), PauseState::snoozed_until(at("2026-03-10T10:05:30.500Z")));
    EXPECT_EQ(query("SELECT value FROM settings WHERE key = 'pause_until'"), "\"2026-03-10T10:05:30.500+00:00\"");
    EXPECT_THAT(log.messages(Level::info), Contains("scheduler: snoozed until 2026-03-10 10:15:30 UTC"));
    EXPECT_THAT(log.messages(Level::info), Contains("scheduler: snoozed until 2026-03-10 10:05:30.500 UTC"));

    // The clock is moved directly rather than with tick(), because the waits themselves are under
    // test: at 10:05:30 the snooze has 500ms left.
    clock_->advance(5min);
    EXPECT_EQ(engine->prepare_wait(), 500ms) << "waits for the snooze's instant";
    clock_->advance(500ms);
    // This call alone ends the snooze, deletes the stored row and returns the wait to the next
    // minute: 10:06:00 less 10:05:30.500 is 29.5s. No on_deadline() is involved, and the minutes
    // that passed during the snooze are not fired.
    EXPECT_EQ(engine->prepare_wait(), 29500ms) << "resumed; the next minute is due at 10:06:00";
    EXPECT_EQ(engine->pause(), PauseState::running());
    EXPECT_THAT(log.messages(Level::info), Contains("scheduler: snooze expired, resuming"));
    EXPECT_EQ(query("SELECT COUNT(*) FROM settings WHERE key = 'pause_until'"), "0");
    EXPECT_THAT(firings(), IsEmpty());
}

TEST_F(Engine, StartUpReadsThePersistedPause) {
    // One stored value and what start() makes of it. An empty log_line means that the log is not
    // checked for that case.
    struct Case {
        std::string stored;  // empty: no row
        PauseState expected;
        bool row_kept;
        std::string log_line;
    };
    // Three outcomes meet here. A valid pause still ahead is taken up and its row kept, with
    // offsets converted: 11:20:00.25+01:00 is 10:20:00.25 UTC. A pause that has run out is
    // removed. A value that cannot be read counts as running, but its row is left alone.
    const Case cases[] = {
        {"", PauseState::running(), false, ""},
        {R"("indefinite")", PauseState::indefinite(), true, "scheduler: starting paused (Indefinite)"},
        {R"("2026-03-10T10:20:00+00:00")", PauseState::snoozed_until(at("2026-03-10T10:20:00Z")), true,
         "scheduler: starting paused (Until(2026-03-10T10:20:00Z))"},
        {R"("2026-03-10 11:20:00.25+01:00")", PauseState::snoozed_until(at("2026-03-10T10:20:00.25Z")), true,
         "scheduler: starting paused (Until(2026-03-10T10:20:00.250Z))"},
        {R"("2026-03-10T10:00:00+00:00")", PauseState::running(), false, ""},  // ran out while stopped
        {"not json", PauseState::running(), true, ""},
        {R"("tomorrow")", PauseState::running(), true, ""},
        {"5", PauseState::running(), true, ""},
    };
    for (const auto& c : cases) {
        // The cases share one database, and some leave their row behind, so each begins by
        // clearing it.
        exec("DELETE FROM settings WHERE key = 'pause_until'");
        if (!c.stored.empty()) {
            auto conn = pool_->acquire().value();
            // Bound as a parameter so that quotes and malformed text reach the table unchanged.
            ASSERT_TRUE(conn->execute("INSERT INTO settings (key, value) VALUES ('pause_until', ?1)", c.stored));
        }
        testing::LogCapture log;
        auto engine = make_engine();
        engine->start();
        EXPECT_EQ(engine->pause(), c.expected) << c.stored;
        EXPECT_EQ(query("SELECT COUNT(*) FROM settings WHERE key = 'pause_until'"), c.row_kept ? "1" : "0") << c.stored;
        if (!c.log_line.empty()) {
            EXPECT_THAT(log.messages(Level::info), Contains(c.log_line)) << c.stored;
        }
    }
}

TEST_F(Engine, NeverDueExpressionIsSkippedAtEveryRebuild) {
    // The 30th of February does not exist, so the search for a next occurrence gives up with an
    // error instead of returning an instant.
    add_reminder("0 0 30 2 *");
    auto ok = add_reminder("0 * * * *");
    testing::LogCapture log;
    auto engine = make_engine();
    engine->start();
    engine->on_signal(SchedulerSignal::reminders_changed());
    std::string skipped =
        "skip reminder 1: no next occurrence for '0 0 30 2 *': CronScheduler time search limit exceeded.";
    // Two warnings for two rebuilds: one from start(), one from the signal. The other reminder is
    // scheduled regardless.
    EXPECT_THAT(log.messages(Level::warn), ElementsAre(skipped, skipped));
    EXPECT_THAT(engine->schedule(), ElementsAre(ScheduleEntry{at("2026-03-10T11:00:00Z"), ok}));
}

// A reminder in local time is due at its zone's wall-clock time, at start-up and after each firing; an unknown
// zone (written by hand) skips that reminder alone.
TEST_F(Engine, LocalTimeRemindersAreDueAtTheirZonesWallClockTime) {
    // On 10 March Berlin is still on winter time, UTC+1, so 11:01 there is 10:01 UTC. The third
    // reminder has the same expression but no zone set, and is due an hour later at 11:01 UTC.
    auto berlin = add_reminder("1 11 * * *");
    exec("UPDATE reminders SET time_zone = 'Europe/Berlin' WHERE id = " + std::to_string(berlin));
    auto lost = add_reminder("0 9 * * *");
    exec("UPDATE reminders SET time_zone = 'Atlantis/Capital' WHERE id = " + std::to_string(lost));
    auto utc = add_reminder("1 11 * * *");
    testing::LogCapture log;
    auto engine = make_engine();
    engine->start();
    EXPECT_THAT(engine->schedule(), ElementsAre(ScheduleEntry{at("2026-03-10T10:01:00Z"), berlin},
                                                ScheduleEntry{at("2026-03-10T11:01:00Z"), utc}));
    EXPECT_THAT(log.messages(Level::warn), ElementsAre("skip reminder 2: unknown time zone: Atlantis/Capital"));
    tick(30s, *engine);
    EXPECT_THAT(firings(), ElementsAre(std::to_string(berlin) + " 2026-03-10T10:01:00+00:00"));
    // Having fired, the Berlin reminder moves to the next day and so sorts behind the UTC one,
    // which is still to come today.
    EXPECT_EQ(engine->schedule().back(), (ScheduleEntry{at("2026-03-11T10:01:00Z"), berlin}));
}

// A snoozed glow comes back once at its time, whatever the reminder's schedule says, and is then forgotten; it is
// read from the database at every start, held back by a pause (and shown when it ends), dropped with its reminder.
TEST_F(Engine, ASnoozedGlowComesBackOnceAtItsTimeAndSurvivesARestart) {
    auto yearly = add_reminder("0 0 1 1 *");
    auto off = add_reminder("0 0 1 1 *", 0);
    exec("INSERT INTO snoozes (reminder_id, due_at) VALUES (" + std::to_string(yearly) +
         ", '2026-03-10T10:05:00+00:00'), (" + std::to_string(off) + ", '2026-03-10T10:01:00+00:00')");
    auto engine = make_engine();
    engine->start();  // as after a restart: the snooze is read back
    // The third field marks an entry that comes from a snooze. The same reminder can hold such an
    // entry beside its regular one, and firing the first leaves the second in place.
    EXPECT_THAT(engine->schedule(), ElementsAre(ScheduleEntry{at("2026-03-10T10:05:00Z"), yearly, true},
                                                ScheduleEntry{at("2027-01-01T00:00:00Z"), yearly}));
    // Ends at 10:04:30, well past the disabled reminder's snooze at 10:01:00 and still short of
    // the other at 10:05:00.
    tick(4min, *engine);
    EXPECT_THAT(firings(), IsEmpty()) << "a disabled reminder's snooze waits with it";
    tick(30s, *engine);
    EXPECT_THAT(firings(), ElementsAre(std::to_string(yearly) + " 2026-03-10T10:05:00+00:00"));
    EXPECT_EQ(query("SELECT COUNT(*) FROM snoozes WHERE reminder_id = " + std::to_string(yearly)), "0");
    EXPECT_THAT(engine->schedule(), ElementsAre(ScheduleEntry{at("2027-01-01T00:00:00Z"), yearly}));

    // Due while paused: it comes when the pause ends.
    exec("INSERT INTO snoozes (reminder_id, due_at) VALUES (" + std::to_string(yearly) +
         ", '2026-03-10T10:07:00+00:00')");
    engine->on_signal(SchedulerSignal::reminders_changed());
    engine->on_signal(SchedulerSignal::pause_indefinite());
    tick(5min, *engine);
    EXPECT_EQ(firings().size(), 1u);
    engine->on_signal(SchedulerSignal::resume());
    // The snooze fell due at 10:07:00, during the pause, and is shown now at 10:10:00. Regular
    // occurrences missed in a pause are skipped instead, so the two must not share one rule at
    // resume.
    tick(1s, *engine);
    EXPECT_EQ(firings().size(), 2u);
    EXPECT_EQ(query("SELECT COUNT(*) FROM snoozes WHERE reminder_id = " + std::to_string(yearly)), "0");
}

// Two snoozes of one reminder pending at once come back each at its time; one coming back spends only itself, and
// never a switched-off reminder's snooze that is due meanwhile (it waits with its reminder).
TEST_F(Engine, EachPendingSnoozeComesBackAtItsOwnTime) {
    auto yearly = add_reminder("0 0 1 1 *");
    auto off = add_reminder("0 0 1 1 *", 0);
    exec("INSERT INTO snoozes (reminder_id, due_at) VALUES (" + std::to_string(yearly) +
         ", '2026-03-10T10:05:00+00:00'), (" + std::to_string(yearly) + ", '2026-03-10T10:20:00+00:00'), (" +
         std::to_string(off) + ", '2026-03-10T10:01:00+00:00')");
    auto engine = make_engine();
    engine->start();
    tick(5min, *engine);
    EXPECT_THAT(firings(), ElementsAre(std::to_string(yearly) + " 2026-03-10T10:05:00+00:00"));
    // The rows are sorted in the inner query so that the joined text comes out by due time.
    // Spending the 10:05 snooze must not sweep up the disabled reminder's row, although that one
    // was due even earlier.
    EXPECT_EQ(
        query("SELECT group_concat(s, ', ') FROM (SELECT reminder_id || ' ' || due_at AS s FROM snoozes ORDER BY "
              "due_at)"),
        std::to_string(off) + " 2026-03-10T10:01:00+00:00, " + std::to_string(yearly) + " 2026-03-10T10:20:00+00:00");
    tick(15min, *engine);
    EXPECT_THAT(firings(), ElementsAre(std::to_string(yearly) + " 2026-03-10T10:05:00+00:00",
                                       std::to_string(yearly) + " 2026-03-10T10:20:00+00:00"));
    EXPECT_EQ(query("SELECT group_concat(reminder_id) FROM snoozes"), std::to_string(off));
}

// A reminder due once fires at its instant, once, and is switched off with its firing; its neighbour's schedule goes
// on untouched.
TEST_F(Engine, AReminderDueOnceFiresOnceAndIsSwitchedOff) {
    auto once = add_once("2026-03-10T10:02:15+00:00");
    auto every = add_reminder("* * * * *");
    auto engine = make_engine();
    engine->start();
    EXPECT_THAT(engine->schedule(), ElementsAre(ScheduleEntry{at("2026-03-10T10:01:00Z"), every},
                                                ScheduleEntry{at("2026-03-10T10:02:15Z"), once}));
    // The one-off instant has seconds, 10:02:15, so it falls between two whole minutes and shows
    // that a deadline is not rounded to the minute.
    tick(3min, *engine);  // to 10:03:30
    EXPECT_THAT(firings(), ElementsAre(std::to_string(every) + " 2026-03-10T10:01:00+00:00",
                                       std::to_string(every) + " 2026-03-10T10:02:00+00:00",
                                       std::to_string(once) + " 2026-03-10T10:02:15+00:00",
                                       std::to_string(every) + " 2026-03-10T10:03:00+00:00"));
    EXPECT_EQ(query("SELECT enabled FROM reminders WHERE id = " + std::to_string(once)), "0");
    EXPECT_THAT(engine->schedule(), ElementsAre(ScheduleEntry{at("2026-03-10T10:04:00Z"), every}));
    engine->on_signal(SchedulerSignal::reminders_changed());
    EXPECT_THAT(engine->schedule(), ElementsAre(ScheduleEntry{at("2026-03-10T10:04:00Z"), every}))
        << "switched off: a rebuild does not bring it back";
    EXPECT_EQ(shell_.events().back().name, "reminders:changed") << "the settings page reads its list again";
}

// Missed while the program did not run, or while paused, a reminder due once is not lost: it fires as soon as it
// can, said late in the log. A snooze of its glow comes back although it is now switched off.
TEST_F(Engine, AReminderDueOnceThatWasMissedFiresLateAndItsSnoozeComesBack) {
    auto missed = add_once("2026-03-09T08:00:00+00:00");
    auto during_pause = add_once("2026-03-10T10:02:00+00:00");
    add_once("2026-03-09T08:00:00+00:00", 0);  // switched off by the user: never
    testing::LogCapture log;
    auto engine = make_engine();
    engine->start();
    // The instant is long past, so the first wait is zero and the firing happens before the clock
    // moves. It is therefore stamped 10:00:30, the time of the start and not the missed one.
    tick(1s, *engine);
    EXPECT_THAT(firings(), ElementsAre(std::to_string(missed) + " 2026-03-10T10:00:30+00:00")) << "at start";
    EXPECT_THAT(log.messages(Level::info),
                Contains("scheduler: reminder " + std::to_string(missed) +
                         " was due once at 2026-03-09T08:00:00+00:00 (missed meanwhile); firing it late"));

    engine->on_signal(SchedulerSignal::pause_indefinite());
    tick(5min, *engine);
    EXPECT_EQ(firings().size(), 1u);
    engine->on_signal(SchedulerSignal::resume());
    tick(1s, *engine);
    // The clock stood at 10:00:31 before the pause and five minutes passed, which gives 10:05:31.
    // A one-off reminder is caught up at resume, where a repeating one would skip to its next
    // occurrence.
    EXPECT_EQ(firings().back(), std::to_string(during_pause) + " 2026-03-10T10:05:31+00:00") << "at the resume";
    EXPECT_EQ(query("SELECT group_concat(enabled) FROM reminders"), "0,0,0");

    // The reminder was switched off by its own firing and not by the user, so its snooze must
    // still come back; a repeating reminder that is disabled keeps its snooze waiting.
    exec("INSERT INTO snoozes (reminder_id, due_at) VALUES (" + std::to_string(missed) +
         ", '2026-03-10T10:10:00+00:00')");
    engine->on_signal(SchedulerSignal::reminders_changed());
    tick(5min, *engine);
    EXPECT_EQ(firings().back(), std::to_string(missed) + " 2026-03-10T10:10:00+00:00");
    EXPECT_EQ(firings().size(), 3u);
}

TEST_F(Engine, ASnoozeAndTheScheduleInTheSameMinuteGiveOneGlow) {
    auto id = add_reminder("* * * * *");
    exec("INSERT INTO snoozes (reminder_id, due_at) VALUES (" + std::to_string(id) + ", '2026-03-10T10:01:07+00:00')");
    auto engine = make_engine();
    engine->start();
    // By 10:01:10 both instants have passed, yet there is one firing, stamped with the scheduled
    // :00. Without this merging the same glow would return seven seconds after it first appeared.
    tick(40s, *engine);  // 10:01:10: the schedule at :00, the snooze at :07
    EXPECT_THAT(firings(), ElementsAre(std::to_string(id) + " 2026-03-10T10:01:00+00:00"));
    EXPECT_EQ(query("SELECT COUNT(*) FROM snoozes"), "0") << "the snooze is spent";
    tick(1min, *engine);
    EXPECT_EQ(firings().size(), 2u) << "the next minute glows as usual";
}

TEST_F(Engine, AReminderDeletedWhileQueuedFailsAloneAndIsNotScheduledAgain) {
    add_reminder("* * * * *");
    auto kept = add_reminder("* * * * *");
    auto engine = make_engine();
    engine->start();
    // No signal follows the deletion, so the engine's schedule still holds reminder 1 and tries to
    // fire it. The insert then breaks the foreign key, and the drain has to carry on with reminder
    // 2.
    exec("DELETE FROM reminders WHERE id = 1");
    testing::LogCapture log;
    tick(30s, *engine);
    EXPECT_THAT(
        log.messages(Level::warn),
        ElementsAre("scheduler: drain failed: firing reminder 1: insert firing: FOREIGN KEY constraint failed"));
    EXPECT_THAT(firings(), ElementsAre("2 2026-03-10T10:01:00+00:00"));
    EXPECT_THAT(engine->schedule(), ElementsAre(ScheduleEntry{at("2026-03-10T10:02:00Z"), kept}));
}

TEST_F(Engine, AFailedFiringNeverSilencesItsReminderNorTheOthers) {
    auto a = add_reminder("* * * * *");
    auto b = add_reminder("* * * * *");
    // The database refuses reminder 1's firing for as long as the trigger exists, as a lock held elsewhere would.
    exec(
        "CREATE TRIGGER refuse BEFORE INSERT ON firings WHEN NEW.reminder_id = 1 "
        "BEGIN SELECT RAISE(ABORT, 'database is locked'); END");
    auto engine = make_engine();
    engine->start();
    testing::LogCapture log;
    tick(30s, *engine);
    EXPECT_THAT(log.messages(Level::warn),
                ElementsAre("scheduler: drain failed: firing reminder 1: insert firing: database is locked"));
    EXPECT_THAT(firings(), ElementsAre("2 2026-03-10T10:01:00+00:00")) << "the other reminder still fires";
    // The refused occurrence is not retried straight away; reminder 1 simply moves on to 10:02:00.
    // Were it left at 10:01:00, its deadline would stay reached and the engine would spin.
    EXPECT_THAT(engine->schedule(), ElementsAre(ScheduleEntry{at("2026-03-10T10:02:00Z"), a},
                                                ScheduleEntry{at("2026-03-10T10:02:00Z"), b}));

    exec("DROP TRIGGER refuse");
    tick(60s, *engine);
    EXPECT_THAT(firings(), ElementsAre("2 2026-03-10T10:01:00+00:00", "1 2026-03-10T10:02:00+00:00",
                                       "2 2026-03-10T10:02:00+00:00"));
}

TEST_F(Engine, AGlowThatCannotBeShownIsClosedAsFailedAndTheReminderStaysScheduled) {
    add_reminder("* * * * *");
    add_reminder("* * * * *");
    shell_.monitors = std::vector<Monitor>{};  // a display being reconfigured
    shell_.primary = std::optional<Monitor>();
    auto engine = make_engine();
    engine->start();
    testing::LogCapture log;
    tick(30s, *engine);
    EXPECT_THAT(log.messages(Level::warn),
                ElementsAre("scheduler: drain failed: firing reminder 1: showing firing 1: no monitors available",
                            "scheduler: drain failed: firing reminder 2: showing firing 2: no monitors available"));
    // The firing row is written before the glow is shown, so a failure to show leaves a row that
    // would otherwise count as open. It is closed as "failed" at the instant of the firing.
    EXPECT_EQ(query("SELECT group_concat(dismissal_method || ' ' || dismissed_at) FROM firings"),
              "failed 2026-03-10T10:01:00+00:00,failed 2026-03-10T10:01:00+00:00")
        << "no firing looks as if it were still on screen";
    EXPECT_EQ(query("SELECT COUNT(*) FROM stats_daily"), "0") << "nor counts as completed";
    EXPECT_EQ(engine->schedule().size(), 2u);

    // The primary monitor stays unset; one monitor in the list is enough for the glows to appear.
    shell_.monitors = std::vector<Monitor>{{"DP-1", 0, 0, 1920, 1080, 1.0}};
    tick(60s, *engine);
    EXPECT_EQ(query("SELECT COUNT(*) FROM firings WHERE dismissed_at IS NULL"), "2");
    // The failed attempts used firing ids 1 and 2, so the next occurrence gives 3 and 4. Each
    // has_value() adds one, and a sum of 2 means both are active.
    EXPECT_EQ(overlay_->active(3).has_value() + overlay_->active(4).has_value(), 2);
}

TEST_F(Engine, AReminderThatCannotBeReadBackKeepsTheScheduleOfTheLastRebuild) {
    auto id = add_reminder("*/5 * * * *");
    auto engine = make_engine();
    engine->start();
    // The reschedule's read fails from now on; the firing itself (which writes the reminder's switch and instant,
    // for a reminder due once) still works.
    exec("ALTER TABLE reminders DROP COLUMN time_zone");
    testing::LogCapture log;
    // From 10:00:30 to 10:05:00 is 270s, the first five-minute mark. The following instant,
    // 10:10:00, has to come from the expression the engine already held, because the row can no
    // longer be read.
    tick(270s, *engine);  // 10:05:00
    EXPECT_THAT(firings(), ElementsAre("1 2026-03-10T10:05:00+00:00"));
    EXPECT_THAT(engine->schedule(), ElementsAre(ScheduleEntry{at("2026-03-10T10:10:00Z"), id}));
    // The glow fails as well (it reads the same row); the schedule survives both.
    EXPECT_THAT(log.messages(Level::warn),
                Contains(::testing::StartsWith("scheduler: reading reminder 1 failed, keeping its known schedule: ")));
}

TEST_F(Engine, ASignalArrivingWithADeadlineReachedNeverTakesTheDueFiring) {
    // The pause comes last because it leaves the engine paused, which the check after the loop
    // relies on.
    const std::pair<std::string, std::function<void(SchedulerEngine&)>> arrivals[] = {
        {"reminders changed", [](SchedulerEngine& e) { e.on_signal(SchedulerSignal::reminders_changed()); }},
        {"resume", [](SchedulerEngine& e) { e.on_signal(SchedulerSignal::resume()); }},
        {"lag", [](SchedulerEngine& e) { e.on_lag(); }},
        {"pause", [](SchedulerEngine& e) { e.on_signal(SchedulerSignal::pause_indefinite()); }},
    };
    add_reminder("* * * * *");
    auto engine = make_engine();
    engine->start();
    std::size_t fired = 0;
    for (const auto& [what, arrive] : arrivals) {
        clock_->advance(60s);
        // Each step of 60s passes one whole minute, for example 10:00:30 to 10:01:30 past
        // 10:01:00. A wait of zero confirms that a firing is already due when the signal arrives.
        ASSERT_EQ(engine->prepare_wait(), 0ns) << what;
        arrive(*engine);  // the signal won the choice
        // One more firing per arrival, the pause included: what is due is drained before the
        // signal takes effect, so neither a rebuild nor a pause can discard it.
        EXPECT_EQ(firings().size(), ++fired) << what << " took the due firing with it";
    }
    EXPECT_EQ(engine->pause(), PauseState::indefinite());
    clock_->advance(60s);
    engine->on_signal(SchedulerSignal::reminders_changed());
    EXPECT_EQ(firings().size(), fired) << "paused: nothing drains";
}

TEST_F(Engine, ARebuildJustBeforeADueInstantStillFiresIt) {
    // A signal handled a moment before 10:01:00: its drain reads 10:00:59.999, the rebuild's reading is past the
    // instant. The rebuild schedules from what the drain covered.
    const std::pair<std::string, std::function<void(SchedulerEngine&)>> arrivals[] = {
        {"reminders changed", [](SchedulerEngine& e) { e.on_signal(SchedulerSignal::reminders_changed()); }},
        {"lag", [](SchedulerEngine& e) { e.on_lag(); }},
    };
    auto id = add_reminder("* * * * *");
    for (const auto& [what, arrive] : arrivals) {
        SCOPED_TRACE(what);
        // Both rounds use the same reminder, so the firings are cleared and the clock is set back
        // to give the second round the same starting point.
        exec("DELETE FROM firings");
        clock_->set_utc(at("2026-03-10T10:00:30Z"));
        auto engine = make_engine();
        engine->start();
        clock_->set_utc(at("2026-03-10T10:00:59.999Z"));
        // Each reading moves the clock by 1ms, so the first sees 10:00:59.999 and the second
        // 10:01:00.000. A rebuild that looked for occurrences after its own reading would pass
        // over 10:01:00 and go to 10:02:00.
        clock_->step_on_each_read(1ms);
        arrive(*engine);
        clock_->step_on_each_read(0ns);
        tick(1s, *engine);
        // Only the start of the stamp is compared, because the extra readings may have left
        // milliseconds on the clock.
        EXPECT_THAT(firings(), ElementsAre(::testing::StartsWith(std::to_string(id) + " 2026-03-10T10:01:00")));
    }
}

TEST_F(Engine, NothingIsPreparedForAGlowThatWillBeHeld) {
    add_reminder("* * * * *");
    auto engine = make_engine(10s);
    engine->start();
    shell_.set_desktop(DesktopState{.fullscreen = true});
    tick(20s, *engine);  // 10:00:50, ten seconds before
    EXPECT_THAT(shell_.prepared(), IsEmpty());
    tick(10s, *engine);
    EXPECT_EQ(firings().size(), 1u);  // recorded, and held
    EXPECT_THAT(shell_.windows(), IsEmpty());
}

// Whether a window of this firing's glow is on screen.
bool glows(testing::FakeShell& shell, std::int64_t firing) {
    for (const auto& [label, window] : shell.windows()) {
        // The dash after the number matters: without it firing 1 would also match the windows of
        // firing 12. A window that exists but is not shown does not count.
        if (label.starts_with("overlay-" + std::to_string(firing) + "-") && window.shown) return true;
    }
    return false;
}

// Held when the program ended, or on screen when it ended other than by Quit (a crash): shown again at start.
TEST_F(Engine, GlowsLeftOpenWhenTheProgramEndedAreShownAtStartTheLatestOfEachReminder) {
    // Hourly reminders are next due at 11:00, so no regular firing mixes with the glows restored
    // at 10:00:30.
    auto a = add_reminder("0 * * * *");
    auto b = add_reminder("0 * * * *");
    // Firings 1 and 2 belong to the first reminder and have no shown_at, as when held; firing 3
    // belongs to the second and was already on screen.
    exec("INSERT INTO firings (reminder_id, fired_at) VALUES (" + std::to_string(a) +
         ", '2026-03-10T08:00:00+00:00'), (" + std::to_string(a) + ", '2026-03-10T09:00:00+00:00');" +
         "INSERT INTO firings (reminder_id, fired_at, shown_at) VALUES (" + std::to_string(b) +
         ", '2026-03-10T09:00:00+00:00', '2026-03-10T09:00:00+00:00')");
    auto engine = make_engine();
    engine->start();
    EXPECT_FALSE(glows(shell_, 1));
    EXPECT_TRUE(glows(shell_, 2));
    EXPECT_TRUE(glows(shell_, 3)) << "on screen when the program ended, not closed by a Quit: shown again";
    // Each entry reads id, dismissal method or a dash, and whether shown_at is set. Firing 1 gives
    // way to the newer firing 2 of the same reminder and is closed as "held" without having been
    // shown.
    EXPECT_EQ(query("SELECT group_concat(id || ' ' || ifnull(dismissal_method, '-') || ' ' || (shown_at IS NOT NULL), "
                    "', ') FROM (SELECT * FROM firings ORDER BY id)"),
              "1 held 0, 2 - 1, 3 - 1");
    engine->on_deadline();
    EXPECT_EQ(shell_.windows().size(), 2u) << "each shown once";
}

TEST_F(Engine, HeldGlowsWaitForTheEndOfAPauseHoweverTheyCameToBeHeld) {
    struct Case {
        const char* name;
        bool paused_at_start;  // else: held by a full-screen window, then paused before the window left
    };
    for (const Case& c : {Case{"held at the last exit, started paused", true},
                          Case{"held by a full-screen window, paused meanwhile", false}}) {
        SCOPED_TRACE(c.name);
        // Firings are deleted before the reminders they refer to, to satisfy the foreign key.
        exec("DELETE FROM firings; DELETE FROM reminders; DELETE FROM settings WHERE key = 'pause_until'");
        shell_.set_desktop({});
        for (const auto& [label, w] : shell_.windows()) shell_.close_window(label);
        auto id = add_reminder("* * * * *");
        auto engine = make_engine();
        if (c.paused_at_start) {
            // The open firing and the pause must both be in the database before start(), which
            // reads them together as it would after a restart.
            exec("INSERT INTO firings (reminder_id, fired_at) VALUES (" + std::to_string(id) +
                 ", '2026-03-10T09:59:00+00:00');"
                 "INSERT INTO settings (key, value) VALUES ('pause_until', '\"indefinite\"')");
            engine->start();
        } else {
            engine->start();
            shell_.set_desktop({.fullscreen = true});
            tick(30s, *engine);
            // The pause has to come before the full-screen window leaves; the other way round, the
            // glow would be free to appear.
            engine->on_signal(SchedulerSignal::pause_indefinite());
            shell_.set_desktop({});
        }
        auto firing = std::stoll(query("SELECT MAX(id) FROM firings"));
        // Running the timers gives a glow wrongly released by the departing window time to show
        // itself before the check.
        timers_.advance(10s);
        EXPECT_FALSE(glows(shell_, firing));
        EXPECT_EQ(holding_text(overlay_->held()), "Holding 1 reminder (paused)");
        engine->on_signal(SchedulerSignal::resume());
        timers_.advance(2s);
        EXPECT_TRUE(glows(shell_, firing));
        EXPECT_EQ(holding_text(overlay_->held()), "");
    }
}

TEST_F(Engine, ALongDrainThatMissesSignalsRebuildsAndHandlesTheNewestSixteen) {
    add_reminder("* * * * *");
    // The receiver subscribes before anything is sent and reads nothing until the loop runs, so
    // the signals pile up. The 17th exceeds the capacity of 16 and pushes out the oldest.
    SchedulerChannel channel(kSchedulerChannelCapacity);
    auto receiver = channel.subscribe();
    for (int i = 0; i < 16; ++i) channel.send(SchedulerSignal::reminders_changed());
    channel.send(SchedulerSignal::pause_indefinite());  // the 17th
    // Closing first lets the loop work through the backlog and then return; it runs on the test's
    // own thread, which would otherwise keep waiting.
    channel.close();

    testing::LogCapture log;
    auto engine = make_engine();
    run_scheduler(*engine, std::move(receiver), *clock_);
    auto debug = log.messages(Level::debug);
    // Sixteen of these were sent and one was lost, which leaves 15; the pause takes the remaining
    // place in the channel.
    EXPECT_EQ(std::count(debug.begin(), debug.end(), "scheduler: reminders changed, rebuilding"), 15);
    EXPECT_EQ(engine->pause(), PauseState::indefinite()) << "the newest signal was kept";
    EXPECT_THAT(log.messages(Level::info), Contains("scheduler: signal channel closed, exiting"));
}

}  // namespace
}  // namespace tirvel
