/*
 * Runs the overlay manager against a real database in a temporary directory, with a fake shell,
 * timers and clock, and follows glows from firing to end. A firing is read from the database,
 * becomes windows in the shell, counts as shown once the shell confirms it, and ends by dismissal,
 * timeout, replacement or quit, which its row then records. User dismissals also enter a history
 * from which undo takes them back. Previews share the windows but have no firing. The clock gives
 * the timestamps and the timers run the delayed work; a test advances each by itself, so both must
 * move where both matter.
 */
#include "overlay/manager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "app/now.h"
#include "db/open.h"
#include "overlay/dismiss_history.h"
#include "overlay/query.h"
#include "support/fake_shell.h"
#include "support/fake_timers.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"
#include "support/temp_dir.h"
#include "support/test_app.h"

namespace tirvel {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Sets up one manager on an empty desktop for each test. The manager is declared after the shell,
// timers and pool it is given, so the fixture lets go of it before they are destroyed.
class Lifecycle : public ::testing::Test {
  protected:
    void SetUp() override {
        pool_ = db::open_database(dir_.path(), clock_).value();
        overlay_ = OverlayManager::create(OverlayManager::Deps{shell_, pool_, clock_, timers_});
    }

    void exec(const std::string& sql) { testing::exec(*pool_, sql); }
    std::string query(const std::string& sql) { return testing::query(*pool_, sql); }

    // A reminder with its own style, and one firing of it; returns the firing id.
    std::int64_t fire(std::string style_columns = "completion_effect, fade_out_ms",
                      std::string style_values = "'none', 0", std::string timeout = "NULL") {
        // The order matters: each statement picks up the row before it through
        // last_insert_rowid(), so an insert slipped in between would tie the reminder to the wrong
        // style or the firing to the wrong reminder.
        exec("INSERT INTO glow_styles (" + style_columns + ") VALUES (" + style_values + ")");
        exec(
            "INSERT INTO reminders (name, cron_expr, timeout_seconds, glow_style_id, created_at, updated_at) "
            "VALUES ('Drink water', '* * * * *', " +
            timeout + ", last_insert_rowid(), 'x', 'x')");
        exec("INSERT INTO firings (reminder_id, fired_at) VALUES (last_insert_rowid(), 'x')");
        std::int64_t firing = std::stoll(query("SELECT MAX(id) FROM firings"));
        std::int64_t reminder = std::stoll(query("SELECT MAX(id) FROM reminders"));
        auto r = overlay_->spawn_for_firing(firing, reminder);
        // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and so
        // cannot be used in a function that returns one.
        EXPECT_TRUE(r) << r.error().what();
        return firing;
    }

    // Labels come in the order of the shell's collection, which is by label and not by age:
    // "overlay-preview-3-…" stands before an older "overlay-preview-draft-…". Tests that take
    // front() or back() therefore do so with a single window open.
    std::vector<std::string> open_windows() const {
        std::vector<std::string> out;
        for (const auto& [label, w] : shell_.windows()) out.push_back(label);
        return out;
    }

    std::vector<testing::FakeShell::Event> events_named(std::string_view name) const {
        std::vector<testing::FakeShell::Event> out;
        for (const auto& e : shell_.events()) {
            if (e.name == name) out.push_back(e);
        }
        return out;
    }

    testing::TempDir dir_;
    // The clock stands still until a test advances it, so labels, which contain its milliseconds,
    // can be written out in advance.
    std::shared_ptr<testing::ManualClock> clock_ =
        std::make_shared<testing::ManualClock>(parse_rfc3339("2026-05-07T09:30:00Z").value());
    testing::FakeShell shell_;
    testing::FakeTimers timers_;
    std::shared_ptr<db::Pool> pool_;
    std::shared_ptr<OverlayManager> overlay_;
    // The undo queue lives outside the manager. dismiss_by_user is handed it and fills it; a
    // direct call of overlay_->dismiss is not, so tests use that to end a glow without leaving
    // something to undo.
    DismissHistory history_;
};

TEST_F(Lifecycle, SpawnOpensOneShownWindowPerPlanWithTheStyleInItsAddress) {
    shell_.monitors = std::vector<Monitor>{{"A", 0, 0, 1920, 1080, 1.0}, {"B", 1920, 0, 1280, 1024, 1.0}};
    exec("INSERT INTO settings (key, value) VALUES ('monitor_mode', '\"duplicate\"')");
    testing::LogCapture log;
    // These columns replace the helper's defaults, so the fade-out and the effect are left to the
    // table: that is where the 250 ms and "none" in the address come from.
    auto id = fire("edges, color, opacity, name_position", R"('["left"]', '#FF0000', 0.05, 'ribbon')");

    std::string stamp = "1778146200000";  // 2026-05-07T09:30:00Z in ms
    // A label is made of the firing's id, the clock's milliseconds at the spawn and the index of
    // the monitor.
    std::string prefix = "overlay-" + std::to_string(id) + "-" + stamp;
    auto windows = shell_.windows();
    ASSERT_THAT(open_windows(), ElementsAre(prefix + "-m0", prefix + "-m1"));
    EXPECT_TRUE(windows[prefix + "-m0"].shown);
    EXPECT_EQ(windows[prefix + "-m1"].area, (Monitor{"B", 1920, 0, 1280, 1024, 1.0}));
    EXPECT_EQ(windows[prefix + "-m0"].url,
              "/overlay/?color=%23FF0000&size=120&opacity=0.050&edges=%5B%22left%22%5D&pulse=0&fade_in_ms=250&"
              "fade_out_ms=250&effect=none&name=Drink+water&name_position=ribbon");

    auto active = overlay_->active(id);
    ASSERT_TRUE(active);
    EXPECT_EQ(active->shown_at, "2026-05-07T09:30:00+00:00");
    EXPECT_THAT(log.messages(logging::Level::info),
                ::testing::Contains("overlay: spawned [" + prefix + "-m0, " + prefix + "-m1] for reminder 1"));
}

TEST_F(Lifecycle, SpawnFailuresNameWhatFailed) {
    // The reminder is loaded before any window is built, so an unknown one fails with the
    // database's own words after the name of the step.
    EXPECT_EQ(overlay_->spawn_for_firing(1, 42).error().what(),
              "loading reminder 42: no rows returned by a query that expected to return at least one row");

    shell_.fail_create_label = "overlay-7-1778146200000-m0";
    exec(
        "INSERT INTO reminders (name, cron_expr, glow_style_id, created_at, updated_at) VALUES ('r', '* * * * *', 1, "
        "'x', 'x')");
    // Each layer puts its context in front: the manager names the window it was building, the
    // shell repeats it, and the cause comes last.
    EXPECT_EQ(overlay_->spawn_for_firing(7, 1).error().what(),
              "building overlay window overlay-7-1778146200000-m0: building window overlay-7-1778146200000-m0: "
              "window system refused");
    EXPECT_FALSE(overlay_->active(7));

    // Half-way: the first monitor's window is built, the second's is refused; nothing of that spawn stays open.
    shell_.monitors = std::vector<Monitor>{{"A", 0, 0, 1920, 1080, 1.0}, {"B", 1920, 0, 1280, 1024, 1.0}};
    exec("INSERT INTO settings (key, value) VALUES ('monitor_mode', '\"duplicate\"')");
    // The suffix -m1 picks the second monitor's window, so the first one exists when the failure
    // comes and has to be closed again.
    shell_.fail_create_label = "overlay-8-1778146200000-m1";
    EXPECT_FALSE(overlay_->spawn_for_firing(8, 1));
    EXPECT_THAT(open_windows(), IsEmpty());
    EXPECT_FALSE(overlay_->active(8));

    // Both are emptied, so neither the list of monitors nor the primary one leaves a place for a
    // window.
    shell_.monitors = std::vector<Monitor>{};
    shell_.primary = std::optional<Monitor>();
    EXPECT_EQ(overlay_->spawn_for_firing(7, 1).error().what(), "no monitors available");
    EXPECT_THAT(open_windows(), IsEmpty());
}

// Reduced motion: the setting when it is true or false; unset (or null), the desktop's preference. Firings and
// previews alike lose the pulse and the completion effect and fade in and out within 100 ms.
TEST_F(Lifecycle, ReducedMotionFollowsTheSettingOrElseTheDesktop) {
    // One row sets what is stored and what the desktop prefers; calm is what both the firing and
    // the preview must then show.
    struct Case {
        std::string setting;  // the stored JSON; empty: no row
        bool desktop;
        bool calm;
    };
    const Case cases[] = {
        {"", false, false},    {"", true, true},       {"null", true, true},
        {"true", false, true}, {"false", true, false}, {"\"yes\"", true, true},  // not a choice: the desktop's
    };
    // The two fades lie on either side of the 100 ms limit: the fade-in of 400 comes down to 100,
    // the fade-out of 50 stays 50. Reduced motion shortens a fade and does not lengthen one.
    exec("INSERT INTO glow_styles (pulse, completion_effect, fade_in_ms, fade_out_ms) VALUES (1, 'ripple', 400, 50)");
    exec(
        "INSERT INTO reminders (name, cron_expr, glow_style_id, created_at, updated_at) "
        "VALUES ('Move', '* * * * *', last_insert_rowid(), 'x', 'x')");
    std::int64_t reminder = std::stoll(query("SELECT MAX(id) FROM reminders"));
    for (const auto& c : cases) {
        // Each case starts without the row, as a left-over one would decide the next case in place
        // of the desktop.
        exec("DELETE FROM settings WHERE key = 'reduce_motion'");
        if (!c.setting.empty()) exec("INSERT INTO settings (key, value) VALUES ('reduce_motion', '" + c.setting + "')");
        shell_.desktop_reduces_motion = c.desktop;
        OverlayManager& overlay = *overlay_;
        exec("INSERT INTO firings (reminder_id, fired_at) VALUES (" + std::to_string(reminder) + ", 'x')");
        auto firing = std::stoll(query("SELECT MAX(id) FROM firings"));
        ASSERT_TRUE(overlay.spawn_for_firing(firing, reminder));
        GlowStyle lively;
        lively.pulse = 1;
        lively.completion_effect = "flash";
        ASSERT_TRUE(overlay.spawn_preview(lively, "Preview", "draft"));
        // The firing is checked against this whole string. The preview has other fades, so for it
        // only the effect is looked at: "flash" when lively, "none" when calm.
        std::string calm = "pulse=0&fade_in_ms=100&fade_out_ms=50&effect=none";
        for (const auto& [label, window] : shell_.windows()) {
            bool fired = label.starts_with("overlay-" + std::to_string(firing) + "-");
            if (!fired && !label.starts_with("overlay-preview-")) continue;
            EXPECT_EQ(window.url.find(fired ? calm : "effect=none") != std::string::npos, c.calm)
                << c.setting << " desktop=" << c.desktop << ": " << window.url;
        }
        overlay.stop_preview();
        // The clock does not move in this test, so the next case's preview gets the same label
        // again. The windows are closed at the shell at once, without waiting for their fade.
        for (const auto& label : open_windows()) shell_.close_window(label);
    }
}

// While a window is full-screen or the session is locked, a firing is recorded but its glow waits; the tray says
// so; of a reminder's held firings only the latest is shown, once the desktop is free again (checked every 2 s).
TEST_F(Lifecycle, GlowsWaitWhileTheDesktopIsBusyAndTheLatestOfEachReminderShowsAfterwards) {
    shell_.set_desktop({.fullscreen = true});
    // The first call makes reminder 1 and the second makes reminder 2, so the third firing below,
    // for reminder 1, competes only with the first.
    auto first = fire();
    auto second = fire();  // another reminder
    exec("INSERT INTO firings (reminder_id, fired_at) VALUES (1, 'x')");
    std::int64_t third = std::stoll(query("SELECT MAX(id) FROM firings"));
    ASSERT_TRUE(overlay_->spawn_for_firing(third, 1));  // the first reminder again
    EXPECT_THAT(open_windows(), IsEmpty());
    EXPECT_EQ(holding_text(overlay_->held()), "Holding 2 reminders (full-screen window)");
    // Being replaced ends a held firing: the first one's row says "held", while the two still
    // waiting stay open. The count of two is thus one for each reminder, not one for each of the
    // three firings.
    EXPECT_EQ(query("SELECT group_concat(id || ':' || ifnull(dismissal_method, 'open'), ' ') FROM firings"),
              std::to_string(first) + ":held " + std::to_string(second) + ":open " + std::to_string(third) + ":open");

    // Both reasons hold now, and the text names the lock. The change is noticed at the next check,
    // hence the two seconds.
    shell_.set_desktop({.fullscreen = true, .locked = true});
    timers_.advance(std::chrono::seconds(2));
    EXPECT_EQ(holding_text(overlay_->held()), "Holding 2 reminders (screen locked)");
    EXPECT_THAT(open_windows(), IsEmpty());

    shell_.set_desktop({});
    timers_.advance(std::chrono::seconds(2));
    EXPECT_EQ(holding_text(overlay_->held()), "");
    EXPECT_TRUE(overlay_->active(second));
    EXPECT_TRUE(overlay_->active(third));
    // The replaced firing must not come back with the others, or one reminder would glow twice.
    EXPECT_FALSE(overlay_->active(first));
    EXPECT_EQ(open_windows().size(), 2u);
    EXPECT_EQ(timers_.pending(), 0u) << "nothing held, nothing polled";
}

TEST_F(Lifecycle, TheHoldSettingsLetGlowsThroughWhenSwitchedOff) {
    struct Case {
        DesktopState desktop;
        // Ready-made SQL values of key and JSON, added after the rows of the case before are
        // deleted.
        std::string settings;  // extra rows
        bool held;
    };
    // Each switch lifts its own reason alone: with a full-screen window on a locked screen,
    // switching off the hold for the lock still leaves the glow held. A value that is no boolean
    // counts as on. For idle time the limit itself already counts as away: 300 seconds hold, 299
    // do not.
    const Case cases[] = {
        {{}, "", false},
        {{.fullscreen = true}, "", true},
        {{.locked = true}, "", true},
        {{.fullscreen = true}, "('hold_while_fullscreen', 'false')", false},
        {{.fullscreen = true}, "('hold_while_locked', 'false')", true},
        {{.locked = true}, "('hold_while_locked', 'false')", false},
        {{.fullscreen = true, .locked = true}, "('hold_while_locked', 'false')", true},
        {{.fullscreen = true}, "('hold_while_fullscreen', '\"no\"')", true},  // not a choice: on
        {{.do_not_disturb = true}, "", true},
        {{.do_not_disturb = true}, "('hold_while_do_not_disturb', 'false')", false},
        {{.do_not_disturb = true}, "('hold_while_fullscreen', 'false')", true},
        // Away: no input for five minutes unless the setting says otherwise.
        {{.idle = std::chrono::minutes(5)}, "", true},
        {{.idle = std::chrono::seconds(299)}, "", false},
        {{.idle = std::chrono::minutes(5)}, "('hold_while_away', 'false')", false},
        {{.idle = std::chrono::minutes(2)}, "('away_minutes', '2')", true},
        {{.idle = std::chrono::minutes(2)}, "('away_minutes', '0')", false},  // not a choice: five
        {{.idle = std::chrono::hours(3)}, "('away_minutes', '120')", true},
    };
    for (const auto& c : cases) {
        exec("DELETE FROM settings WHERE key LIKE 'hold_while_%' OR key = 'away_minutes'");
        if (!c.settings.empty()) exec("INSERT INTO settings (key, value) VALUES " + c.settings);
        shell_.set_desktop(c.desktop);
        auto id = fire();
        // The desktop is still busy at this point, so a firing that is not active right after its
        // spawn is one being held.
        EXPECT_EQ(!overlay_->active(id), c.held) << c.settings;
        shell_.set_desktop({});
        // One check later the desktop is free and the glow must be up, whether it was held or
        // shown from the start. It is then dismissed, so that nothing is open or held when the
        // next case begins.
        timers_.advance(std::chrono::seconds(2));
        EXPECT_TRUE(overlay_->active(id)) << c.settings;
        ASSERT_TRUE(overlay_->dismiss(id, "tray"));
    }
}

// The sound is played by the first window of a glow (its address says so, prepared or not); the notification goes
// out when the glow shows and is withdrawn however the glow ends; the quiet switch takes both away while it lasts.
TEST_F(Lifecycle, SoundAndNotificationComeWithTheGlowUnlessQuiet) {
    // Two monitors in duplicate mode give each glow two windows, which is what makes it visible
    // that just one of them carries the sound.
    shell_.monitors = std::vector<Monitor>{{"A", 0, 0, 1920, 1080, 1.0}, {"B", 1920, 0, 1280, 1024, 1.0}};
    exec("INSERT INTO settings (key, value) VALUES ('monitor_mode', '\"duplicate\"')");
    exec("INSERT INTO glow_styles (completion_effect, fade_out_ms) VALUES ('none', 0)");
    exec(
        "INSERT INTO reminders (name, cron_expr, timeout_seconds, glow_style_id, created_at, updated_at, play_sound, "
        "send_notification) VALUES ('Tea', '* * * * *', 5, last_insert_rowid(), 'x', 'x', 1, 1), "
        "('Plain', '* * * * *', NULL, 1, 'x', 'x', 0, 0)");
    auto spawn = [&](std::int64_t reminder) {
        exec("INSERT INTO firings (reminder_id, fired_at) VALUES (" + std::to_string(reminder) + ", 'x')");
        std::int64_t firing = std::stoll(query("SELECT MAX(id) FROM firings"));
        EXPECT_TRUE(overlay_->spawn_for_firing(firing, reminder));
        return firing;
    };
    // Gives one flag for each window, in the order of the glow's labels, and an empty list if the
    // firing is not active, so a missing glow cannot pass for a silent one.
    auto sounding = [&](std::int64_t firing) {
        std::vector<bool> out;
        auto active = overlay_->active(firing);
        if (!active) return out;
        auto windows = shell_.windows();
        for (const auto& label : active->labels) out.push_back(windows[label].url.ends_with("&sound=1"));
        return out;
    };

    // Prepared before any firing exists, so the choice of the sounding window has to be in the
    // address already at this point.
    ASSERT_TRUE(overlay_->prepare(1));
    auto prepared = shell_.prepared();
    ASSERT_EQ(prepared.size(), 2u);
    EXPECT_TRUE(prepared[0].url.ends_with("&sound=1")) << "the prepared window is the one the glow takes";
    EXPECT_FALSE(prepared[1].url.ends_with("&sound=1"));

    auto tea = spawn(1);
    EXPECT_THAT(sounding(tea), ElementsAre(true, false));
    auto plain = spawn(2);
    EXPECT_THAT(sounding(plain), ElementsAre(false, false));
    EXPECT_THAT(shell_.notifications(), ElementsAre("notify " + std::to_string(tea) + " Tea"));
    ASSERT_TRUE(overlay_->dismiss(plain, "tray"));
    // Tea ends by its timeout and its notification is withdrawn. Plain was dismissed just before
    // and sent none, so nothing is withdrawn for it.
    timers_.advance(5s);  // Tea's timeout
    EXPECT_THAT(shell_.notifications(),
                ElementsAre("notify " + std::to_string(tea) + " Tea", "withdraw " + std::to_string(tea)));

    // Quiet for ten minutes: the glow alone.
    exec("INSERT INTO settings (key, value) VALUES ('quiet_until', '\"2026-05-07T09:40:00Z\"')");
    testing::LogCapture log;
    // The quiet switch is read when the glow is spawned: both windows come without the sound, and
    // the count of notifications stays at the two entries from before.
    auto quiet = spawn(1);
    EXPECT_THAT(sounding(quiet), ElementsAre(false, false));
    EXPECT_EQ(shell_.notifications().size(), 2u);
    EXPECT_THAT(log.messages(logging::Level::info),
                ::testing::Contains("overlay: quiet: firing " + std::to_string(quiet) +
                                    " glows without sound or notification"));
    ASSERT_TRUE(overlay_->dismiss(quiet, "tray"));
    EXPECT_EQ(shell_.notifications().size(), 2u) << "nothing to withdraw";

    // The five seconds above moved the timers and not the clock, which still read 09:30:00. Ten
    // minutes bring it exactly to 09:40:00, the stored end, and at that instant sound and
    // notification are back.
    clock_->advance(10min);  // the quiet is over at its instant
    auto after = spawn(1);
    EXPECT_THAT(sounding(after), ElementsAre(true, false));
    EXPECT_EQ(shell_.notifications().back(), "notify " + std::to_string(after) + " Tea");
    ASSERT_TRUE(overlay_->dismiss(after, std::string(kSnoozedFiring)));
    EXPECT_EQ(shell_.notifications().back(), "withdraw " + std::to_string(after)) << "a snooze ends the glow too";
}

// The window host may be slow to show a glow, or never start at all: the glow counts from the host's word that a
// window of it is on screen, not from the asking.
TEST_F(Lifecycle, AGlowCountsFromTheHostsWordThatItIsOnScreen) {
    shell_.monitors = std::vector<Monitor>{{"A", 0, 0, 1920, 1080, 1.0}, {"B", 1920, 0, 1280, 1024, 1.0}};
    exec("INSERT INTO settings (key, value) VALUES ('monitor_mode', '\"duplicate\"')");
    exec("INSERT INTO glow_styles (completion_effect, fade_out_ms) VALUES ('none', 0)");
    exec(
        "INSERT INTO reminders (name, cron_expr, timeout_seconds, glow_style_id, created_at, updated_at, "
        "send_notification) VALUES ('Tea', '* * * * *', 5, last_insert_rowid(), 'x', 'x', 1)");
    exec("INSERT INTO firings (reminder_id, fired_at) VALUES (1, 'x')");
    // The windows are still created and asked to show, but the word that they are on screen comes
    // only when the test calls confirm_shown.
    shell_.confirms_shows = false;  // a host that is not there yet
    ASSERT_TRUE(overlay_->spawn_for_firing(1, 1));
    auto labels = overlay_->active(1).value().labels;
    ASSERT_EQ(labels.size(), 2u);
    EXPECT_TRUE(shell_.windows()[labels[0]].shown) << "asked for";

    // An hour is far beyond the timeout of five seconds. Had the timer been armed at the spawn,
    // the firing would have ended without ever being seen.
    timers_.advance(1h);
    clock_->advance(1h);
    EXPECT_EQ(query("SELECT shown_at IS NULL AND dismissed_at IS NULL FROM firings WHERE id = 1"), "1");
    EXPECT_TRUE(overlay_->active(1)) << "no timeout runs while nothing is on screen";
    EXPECT_THAT(shell_.notifications(), IsEmpty());
    EXPECT_EQ(overlay_->active(1)->shown_at, "");

    // A confirmation for a label that belongs to no firing must leave the waiting one untouched.
    shell_.confirm_shown("overlay-preview-x-m0");  // nobody's window
    EXPECT_EQ(query("SELECT shown_at IS NULL FROM firings WHERE id = 1"), "1");

    testing::LogCapture log;
    shell_.confirm_shown(labels[1]);  // either window of the glow
    EXPECT_EQ(query("SELECT shown_at FROM firings WHERE id = 1"), "2026-05-07T10:30:00+00:00");
    EXPECT_EQ(overlay_->active(1)->shown_at, "2026-05-07T10:30:00+00:00");
    EXPECT_THAT(shell_.notifications(), ElementsAre("notify 1 Tea"));
    EXPECT_THAT(log.messages(logging::Level::info), ::testing::Contains("overlay: firing 1 is on screen"));

    // A new host after a crash shows it again: still one notification, one timeout, the first shown time.
    timers_.advance(4s);
    clock_->advance(4s);
    // Both windows are confirmed once more, four seconds after the first word. Only the first
    // confirmation may set the shown time, send the notification and arm the timeout.
    shell_.confirm_shown(labels[0]);
    shell_.confirm_shown(labels[1]);
    EXPECT_EQ(query("SELECT shown_at FROM firings WHERE id = 1"), "2026-05-07T10:30:00+00:00");
    EXPECT_EQ(shell_.notifications().size(), 1u);
    // The clock goes first, because the timeout stamps the end with the clock's time when its
    // timer runs. Four seconds and one make the 5000 ms below; a timer armed anew by the second
    // confirmation would not be due yet.
    clock_->advance(1s);
    timers_.advance(1s);  // five seconds after it was on screen
    EXPECT_EQ(query("SELECT dismissal_method FROM firings WHERE id = 1"), "timeout");
    EXPECT_EQ(query("SELECT total_time_to_dismiss_ms FROM stats_daily"), "5000") << "from on screen, not from asked";
    EXPECT_THAT(shell_.notifications(), ElementsAre("notify 1 Tea", "withdraw 1"));
    EXPECT_EQ(timers_.pending(), 0u);
}

TEST_F(Lifecycle, UserDismissalsTakeTheNewestFiringFirstAndRecordIt) {
    auto first = fire();
    auto second = fire();
    // Both glows are on screen for the same 1500 ms, so the day's total below is 2 × 1500 = 3000.
    clock_->advance(1500ms);

    EXPECT_EQ(dismiss_by_user(*overlay_, history_, *clock_, "shortcut").value(), second);
    EXPECT_EQ(dismiss_by_user(*overlay_, history_, *clock_, "tray").value(), first);
    // With nothing left to dismiss the call still succeeds and names no firing, which is not an
    // error.
    EXPECT_EQ(dismiss_by_user(*overlay_, history_, *clock_, "tray").value(), std::nullopt);

    EXPECT_EQ(query("SELECT dismissed_at || ' ' || dismissal_method FROM firings WHERE id = " + std::to_string(second)),
              "2026-05-07T09:30:01.500+00:00 shortcut");
    EXPECT_EQ(query("SELECT date || ' ' || completed_count || ' ' || total_time_to_dismiss_ms FROM stats_daily"),
              "2026-05-07 2 3000");
    auto dismissed = events_named("overlay:dismissed");
    ASSERT_EQ(dismissed.size(), 2u);
    EXPECT_EQ(dismissed[0].to, "*");
    EXPECT_EQ(dismissed[0].payload.dump(), R"({"firing_id":2,"method":"shortcut"})");
    EXPECT_THAT(open_windows(), IsEmpty()) << "fade 0 and effect none close at once";
}

// A window stays for the fade or for the effect's own length, whichever is longer: sparkle takes
// 1700 ms, so a fade of 250 closes at 1700 and one of 2000 at 2000. Effect names are matched
// exactly; "SLIDE" is no known effect, adds no time, and with a fade of 0 the window closes at
// once.
TEST_F(Lifecycle, WindowsCloseAfterTheLongerOfFadeAndEffect) {
    struct Case {
        std::string effect;
        int fade_out_ms;
        std::chrono::milliseconds closes_after;
    };
    for (const auto& c :
         {Case{"sparkle", 250, 1700ms}, Case{"sparkle", 2000, 2000ms}, Case{"slide", 0, 600ms},
          Case{"dissolve", 100, 700ms}, Case{"flash", 0, 400ms}, Case{"ripple", 500, 500ms}, Case{"SLIDE", 0, 0ms}}) {
        fire("completion_effect, fade_out_ms", "'" + c.effect + "', " + std::to_string(c.fade_out_ms));
        auto label = open_windows().back();
        ASSERT_TRUE(overlay_->dismiss(std::nullopt, "tray").value());
        auto begin = events_named("overlay:dismiss-begin").back();
        EXPECT_EQ(begin.to, label);
        if (c.closes_after > 0ms) {
            // One millisecond short of the time the window must still be there, and the next one
            // closes it, which pins the length from both sides.
            timers_.advance(c.closes_after - 1ms);
            EXPECT_THAT(open_windows(), ElementsAre(label)) << c.effect << " " << c.fade_out_ms;
            timers_.advance(1ms);
        }
        EXPECT_THAT(open_windows(), IsEmpty()) << c.effect << " " << c.fade_out_ms;
    }
}

TEST_F(Lifecycle, OnlyTheNewestFiveDismissalsCanBeUndoneNewestFirst) {
    std::vector<std::int64_t> ids;
    for (int i = 0; i < 6; ++i) ids.push_back(fire());
    // No id is passed: dismissals take the newest firing first, so the sixth fired is the first
    // dismissed and becomes the oldest entry in the history.
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(dismiss_by_user(*overlay_, history_, *clock_, "shortcut").value());

    std::vector<std::int64_t> undone;
    while (auto id = undo_newest_dismissal(*overlay_, history_, *clock_, *pool_).value()) undone.push_back(*id);
    EXPECT_THAT(undone, ElementsAre(ids[0], ids[1], ids[2], ids[3], ids[4]))
        << "dismissed newest first, so ids[5] went first and ids[0] last; the oldest dismissal fell out";
    EXPECT_TRUE(overlay_->active(ids[0]));
    // An undo reopens the firing's row by clearing dismissed_at, and keeps a trace of itself in
    // undone_at.
    EXPECT_EQ(query("SELECT dismissed_at IS NULL AND undone_at IS NOT NULL FROM firings WHERE id = " +
                    std::to_string(ids[0])),
              "1");
}

TEST_F(Lifecycle, UndoWorksForTheGracePeriodTheSettingsGiveAndRestoresNothingAfter) {
    struct Case {
        const char* stored;  // undo_grace_seconds; none: the default
        std::chrono::seconds waited;
        bool restored;
    };
    // Without a setting the limit lies between 9 and 11 seconds, with "60" between 59 and 61. A
    // stored string that is no number ends the chance after 11 seconds just as the default does.
    for (const Case& c : {Case{nullptr, 9s, true}, Case{nullptr, 11s, false}, Case{"60", 59s, true},
                          Case{"60", 61s, false}, Case{"\"x\"", 11s, false}}) {
        SCOPED_TRACE(std::string(c.stored ? c.stored : "default") + " after " + std::to_string(c.waited.count()));
        exec("DELETE FROM settings WHERE key = 'undo_grace_seconds'");
        if (c.stored)
            exec("INSERT INTO settings (key, value) VALUES ('undo_grace_seconds', '" + std::string(c.stored) + "')");
        auto id = fire();
        ASSERT_TRUE(dismiss_by_user(*overlay_, history_, *clock_, "tray").value());
        // Only the clock moves, so the grace period is judged by comparing times when the undo is
        // asked for, not by a timer that clears the entry.
        clock_->advance(c.waited);
        auto undone = undo_newest_dismissal(*overlay_, history_, *clock_, *pool_).value();
        EXPECT_EQ(undone, c.restored ? std::optional(id) : std::nullopt);
        // A restored glow is open again and is dismissed past the history, so the next case finds
        // neither its window nor an entry to undo.
        if (undone) {
            ASSERT_TRUE(overlay_->dismiss(id, "tray"));
        }
    }
    EXPECT_THAT(open_windows(), IsEmpty());
}

TEST_F(Lifecycle, UndoneFiringReturnsWithNewLabelsAndCountsTimeFromTheReshow) {
    auto id = fire();
    auto old_label = open_windows().front();
    clock_->advance(2s);
    ASSERT_TRUE(dismiss_by_user(*overlay_, history_, *clock_, "tray").value());
    clock_->advance(1s);
    ASSERT_EQ(undo_newest_dismissal(*overlay_, history_, *clock_, *pool_).value(), id);
    auto labels = open_windows();
    ASSERT_EQ(labels.size(), 1u);
    // The label contains the time of the showing, three seconds later than the first, so a late
    // event or close meant for the old window cannot hit the new one.
    EXPECT_NE(labels[0], old_label);
    clock_->advance(500ms);
    ASSERT_TRUE(dismiss_by_user(*overlay_, history_, *clock_, "tray").value());
    // The first showing lasted 2000 ms and the second 500 ms, which makes 2500. Counting the
    // second from the first showing would add 3500 instead. The undo does not take back the first
    // dismissal, so the count is two.
    EXPECT_EQ(query("SELECT completed_count || ' ' || total_time_to_dismiss_ms FROM stats_daily"), "2 2500");
}

TEST_F(Lifecycle, UndoOfAFiringWhoseRowIsGoneFails) {
    auto id = fire();
    ASSERT_TRUE(dismiss_by_user(*overlay_, history_, *clock_, "tray").value());
    // The firing's row goes with its reminder, while the history still holds the dismissal and so
    // offers an undo that cannot succeed.
    exec("DELETE FROM reminders");
    EXPECT_EQ(undo_newest_dismissal(*overlay_, history_, *clock_, *pool_).error().what(),
              "firing " + std::to_string(id) + " not found");
    EXPECT_EQ(undo_newest_dismissal(*overlay_, history_, *clock_, *pool_).value(), std::nullopt)
        << "the entry was consumed";
}

TEST_F(Lifecycle, TimeoutDismissesWithoutEnteringTheUndoQueue) {
    auto user = fire();
    auto timed = fire("completion_effect", "'none'", "3");
    // The one with a timeout of three seconds ends. The other was given NULL, which sets no
    // timeout, and it stays through the ten further seconds as well.
    timers_.advance(3s);
    EXPECT_EQ(query("SELECT dismissal_method FROM firings WHERE id = " + std::to_string(timed)), "timeout");
    EXPECT_EQ(undo_newest_dismissal(*overlay_, history_, *clock_, *pool_).value(), std::nullopt);
    EXPECT_TRUE(overlay_->active(user));
    timers_.advance(10s);
    EXPECT_TRUE(overlay_->active(user));

    auto zero = fire("completion_effect", "'none'", "0");
    // A timeout of 0 is a real one that is due at once, but it still ends the glow from a timer,
    // so the timers have to run even though no time passes.
    timers_.advance(0ms);
    EXPECT_FALSE(overlay_->active(zero));
    // A negative timeout counts as none, unlike 0.
    auto negative = fire("completion_effect", "'none'", "-1");
    timers_.advance(24h);
    EXPECT_TRUE(overlay_->active(negative));
}

// An undo shows the firing anew, with its timeout armed again in full from the moment the host has it on screen:
// the timer of an earlier showing is void, whenever it comes.
TEST_F(Lifecycle, AnUndoneGlowLastsItsFullTimeoutWhateverEarlierShowingsArmed) {
    struct Step {
        std::chrono::milliseconds at;  // since the first showing
        enum { dismiss, undo, on_screen } what;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::chrono::milliseconds times_out_at;
        // Differs from the timeout when the host is slow: the wait between the undo and the screen
        // is part of it.
        std::chrono::milliseconds after_the_undo;  // dismissed_at - undone_at in the firing's row
    };
    // The timeout is 12 seconds, counted anew from each showing. Undone at 8 s, the glow ends at 8
    // + 12 = 20 s, and the first showing's timer, due at 12 s, must pass without effect. Undone
    // again at 16 s it ends at 28 s. In the third case the old timer comes due just 50 ms after
    // the undo. In the last the glow is on screen at 11 s and ends at 23 s, 15 s after the undo.
    const Case cases[] = {
        {"dismissed at 7 s, undone at 8 s", {{7s, Step::dismiss}, {8s, Step::undo}}, 20s, 12s},
        {"undone twice", {{7s, Step::dismiss}, {8s, Step::undo}, {15s, Step::dismiss}, {16s, Step::undo}}, 28s, 12s},
        {"undone just before the first showing's timeout",
         {{11900ms, Step::dismiss}, {11950ms, Step::undo}},
         23950ms,
         12s},
        // The host puts the restored glow on screen only later: its timeout counts from then.
        {"on screen 3 s after the undo", {{7s, Step::dismiss}, {8s, Step::undo}, {11s, Step::on_screen}}, 23s, 15s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::chrono::milliseconds now{0};
        // Steps of one millisecond keep the two together: a timer that comes due runs while the
        // clock shows its due time. One big step would run it with the clock already at the end,
        // and the times in the row would be wrong.
        auto pass_to = [&](std::chrono::milliseconds at) {  // the clock and the timers in step, as time passes
            for (; now < at; now += 1ms) {
                clock_->advance(1ms);
                timers_.advance(1ms);
            }
        };
        // The case before may have left this off, and the first showing has to be confirmed at
        // once for the times to count from zero.
        shell_.confirms_shows = true;
        auto id = fire("completion_effect, fade_out_ms", "'none', 0", "12");
        std::string undone_at;
        for (const Step& step : c.steps) {
            pass_to(step.at);
            ASSERT_TRUE(overlay_->active(id) || step.what != Step::dismiss) << "ended before " << step.at.count();
            if (step.what == Step::dismiss) {
                ASSERT_EQ(dismiss_by_user(*overlay_, history_, *clock_, "shortcut").value(), id);
            } else if (step.what == Step::undo) {
                // Has to be set before the undo, because the undo itself asks the shell to show
                // the windows. It is off only in the case whose last step confirms the showing by
                // hand.
                shell_.confirms_shows = c.steps.back().what != Step::on_screen;
                ASSERT_EQ(undo_newest_dismissal(*overlay_, history_, *clock_, *pool_).value(), id);
                undone_at = query("SELECT undone_at FROM firings WHERE id = " + std::to_string(id));
            } else {
                shell_.confirm_shown(overlay_->active(id).value().labels.front());
            }
        }
        // Up to the last millisecond no earlier timer may have ended the glow, and its row must
        // still be open.
        pass_to(c.times_out_at - 1ms);
        EXPECT_TRUE(overlay_->active(id)) << "ended before its full timeout";
        EXPECT_EQ(query("SELECT dismissed_at IS NULL FROM firings WHERE id = " + std::to_string(id)), "1");
        pass_to(c.times_out_at);
        EXPECT_FALSE(overlay_->active(id));
        EXPECT_EQ(query("SELECT dismissal_method FROM firings WHERE id = " + std::to_string(id)), "timeout");
        // julianday counts in days, so the difference is multiplied by the 86400000 ms of a day
        // and rounded, since the fractions of a day are not exact.
        EXPECT_EQ(query("SELECT CAST(round((julianday(dismissed_at) - julianday(undone_at)) * 86400000) AS INTEGER) "
                        "FROM firings WHERE id = " +
                        std::to_string(id)),
                  std::to_string(c.after_the_undo.count()))
            << "undone at " << undone_at;
        EXPECT_EQ(timers_.pending(), 0u) << "every earlier showing's timer has run, and ended nothing";
    }
}

// A newer firing of a reminder replaces an older one that no host has shown yet (a host that cannot start), as a
// held one is replaced; one on screen stays beside it.
TEST_F(Lifecycle, AFiringReplacesAnOlderOneOfItsReminderThatWasNeverShown) {
    for (bool shown : {false, true}) {
        SCOPED_TRACE(shown ? "the older one on screen" : "the older one never shown");
        // Decides the case: with no confirmation the older glow has windows but was never on
        // screen.
        shell_.confirms_shows = shown;
        auto older = fire();
        auto reminder = std::stoll(query("SELECT MAX(id) FROM reminders"));
        exec("INSERT INTO firings (reminder_id, fired_at) VALUES (" + std::to_string(reminder) + ", 'y')");
        auto newer = std::stoll(query("SELECT MAX(id) FROM firings"));
        // Read before the newer firing is spawned, since the older one may be gone afterwards and
        // its labels with it.
        auto older_labels = overlay_->active(older).value().labels;
        ASSERT_TRUE(overlay_->spawn_for_firing(newer, reminder));
        EXPECT_TRUE(overlay_->active(newer));
        EXPECT_EQ(overlay_->active(older).has_value(), shown);
        // The row of a replaced firing gets the same method as one replaced while it was held; one
        // that stays on screen has none yet.
        EXPECT_EQ(query("SELECT ifnull(dismissal_method, '') FROM firings WHERE id = " + std::to_string(older)),
                  shown ? "" : "held");
        EXPECT_EQ(shell_.windows().count(older_labels.front()), shown ? 1u : 0u) << "its windows closed";
        // Being replaced is not a completion, so the statistics stay empty.
        EXPECT_EQ(query("SELECT COUNT(*) FROM stats_daily"), "0");
    }
}

// What the next start shows of the glows open when the program ended: those on screen unless the user quit (a crash,
// a kill, a power cut leaves them open), those never shown in any case; the latest of each reminder only.
TEST_F(Lifecycle, TheNextStartShowsAgainTheGlowsLeftOpenUnlessTheUserQuit) {
    struct Case {
        const char* name;
        bool quit;
        bool shown;          // on screen when the program ended (else still waiting for the host)
        bool second_firing;  // a newer firing of the same reminder on screen too
        const char* method;  // what the first firing's row says after the next start
        bool back;           // whether the next start shows the first firing
    };
    const Case cases[] = {
        {"on screen at a crash", false, true, false, "", true},
        {"on screen at Quit", true, true, false, "quit", false},
        {"not yet shown at Quit", true, false, false, "", true},
        {"two of one reminder on screen at a crash: the newer only", false, true, true, "held", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        exec("DELETE FROM firings");
        // A fresh manager on the emptied table, so that no glow of the case before is active or
        // waiting in this one.
        overlay_ = OverlayManager::create(OverlayManager::Deps{shell_, pool_, clock_, timers_});
        shell_.confirms_shows = c.shown;
        auto first = fire();
        std::optional<std::int64_t> second;
        if (c.second_firing) {
            exec("INSERT INTO firings (reminder_id, fired_at) SELECT reminder_id, 'y' FROM firings WHERE id = " +
                 std::to_string(first));
            second = std::stoll(query("SELECT MAX(id) FROM firings"));
            // The newer firing comes while the older is on screen, so both stay open side by side;
            // choosing between them is left to the next start.
            ASSERT_TRUE(overlay_->spawn_for_firing(*second, std::stoll(query("SELECT MAX(id) FROM reminders"))));
        }
        // Without a quit nothing at all is called, which is how a crash looks to the database: the
        // rows simply stay open.
        if (c.quit) {
            ASSERT_TRUE(overlay_->close_on_quit());
        }

        // The new manager shares nothing with the old one but the database, the clock and the
        // timers, so what it shows again can come only from the rows.
        testing::FakeShell next_shell;  // the next start: a new manager, a new view host
        auto next = OverlayManager::create(OverlayManager::Deps{next_shell, pool_, clock_, timers_});
        ASSERT_TRUE(next->hold_left_open());
        EXPECT_EQ(next->active(first).has_value(), c.back);
        // The row tells the cases apart: "quit" for a glow the user ended with the program, "held"
        // for one that gave way to a newer firing, and nothing for one that is open again.
        EXPECT_EQ(query("SELECT ifnull(dismissal_method, '') FROM firings WHERE id = " + std::to_string(first)),
                  c.method);
        if (second) {
            EXPECT_TRUE(next->active(*second).has_value());
        }
        EXPECT_EQ(query("SELECT COUNT(*) FROM stats_daily"), "0") << "a glow that went with the program is not counted";
    }
}

TEST_F(Lifecycle, ConcurrentDismissalsOfOneFiringHaveExactlyOneWinner) {
    for (int round = 0; round < 20; ++round) {
        auto id = fire();
        // Counted from four threads at once, hence atomic. The threads take their variables by
        // reference, so they must be joined before the round ends, as they are before the count is
        // read.
        std::atomic<int> winners = 0;
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&] {
                auto r = overlay_->dismiss(id, "tray");
                if (r && *r) ++winners;
            });
        }
        for (auto& t : threads) t.join();
        EXPECT_EQ(winners, 1);
    }
    // One for each of the 20 rounds. A second winner could also show here as a firing counted
    // twice.
    EXPECT_EQ(query("SELECT completed_count FROM stats_daily"), "20");
}

TEST_F(Lifecycle, DatabaseFailureWhileRecordingStillClosesTheWindows) {
    fire();
    // Makes the recording fail after the glow is up, with the firing's own table still intact.
    exec("DROP TABLE stats_daily");
    auto r = dismiss_by_user(*overlay_, history_, *clock_, "tray");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().what(), "no such table: stats_daily");
    EXPECT_THAT(open_windows(), IsEmpty());
    // The firing is not marked as dismissed when the statistics could not be written. The user
    // still gets rid of the glow, but as nothing was recorded, no event is sent and nothing can be
    // undone.
    EXPECT_EQ(query("SELECT dismissed_at FROM firings"), "NULL");
    EXPECT_THAT(events_named("overlay:dismissed"), IsEmpty());
    EXPECT_EQ(undo_newest_dismissal(*overlay_, history_, *clock_, *pool_).value(), std::nullopt);
}

TEST_F(Lifecycle, PreviewReplacesThePreviousOneAndIsNeverDismissedAsAFiring) {
    GlowStyle style;
    style.fade_out_ms = 300;
    ASSERT_TRUE(overlay_->spawn_preview(style, "Preview", "draft"));
    auto first = open_windows();
    // Moves the time in the label, which together with the name "3" in place of "draft" sets the
    // two previews apart.
    clock_->advance(5ms);
    ASSERT_TRUE(overlay_->spawn_preview(style, "Preview", "3"));
    auto both = open_windows();
    ASSERT_EQ(both.size(), 2u) << "the new window appears before the old one closes";
    EXPECT_EQ(both[1], "overlay-preview-draft-1778146200000-m0");
    EXPECT_EQ(both[0], "overlay-preview-3-1778146200005-m0");
    // A preview fades out through the same event as a glow, with 0 in place of a firing's id.
    EXPECT_EQ(events_named("overlay:dismiss-begin").back().payload.dump(), R"({"firing_id":0})");
    timers_.advance(300ms);
    EXPECT_THAT(open_windows(), ElementsAre("overlay-preview-3-1778146200005-m0"));

    // With a preview open and no firing, the newest-first dismissal finds nothing: the tray or a
    // shortcut cannot end a preview.
    EXPECT_EQ(overlay_->dismiss(std::nullopt, "tray").value(), std::nullopt);
    overlay_->stop_preview();
    // A second stop, while the first one's window is still fading, changes nothing.
    overlay_->stop_preview();
    timers_.advance(300ms);
    EXPECT_THAT(open_windows(), IsEmpty());
}

TEST_F(Lifecycle, APreviewStoppedWhileItsWindowsAreBuiltIsNeverShown) {
    shell_.monitors = std::vector<Monitor>{{"A", 0, 0, 1920, 1080, 1.0}, {"B", 1920, 0, 1280, 1024, 1.0}};
    exec("INSERT INTO settings (key, value) VALUES ('monitor_mode', '\"duplicate\"')");
    bool stopped = false;
    shell_.before_create = [&](const std::string&) {
        // Runs inside spawn_preview, before its first window exists. The stop therefore has no
        // finished preview to close and has to be noticed by the spawn when it goes on. The
        // exchange lets this happen for the first window only.
        if (!std::exchange(stopped, true)) overlay_->stop_preview();  // the settings window closes meanwhile
    };
    // Being stopped halfway is not a failure: the call succeeds and leaves neither a window nor a
    // current preview.
    ASSERT_TRUE(overlay_->spawn_preview(GlowStyle{}, "Preview", "draft"));
    EXPECT_TRUE(stopped);
    EXPECT_THAT(open_windows(), IsEmpty());
    EXPECT_EQ(overlay_->preview(), std::nullopt);
}

TEST_F(Lifecycle, OverlappingPreviewsEndWithTheOneAskedForLast) {
    GlowStyle first_style, second_style;
    second_style.color = "#00FF00";
    bool raced = false;
    shell_.before_create = [&](const std::string&) {
        // The second preview starts and finishes while the first is still building its window.
        if (!std::exchange(raced, true)) {
            ASSERT_TRUE(overlay_->spawn_preview(second_style, "Second", "2"));
        }
    };
    ASSERT_TRUE(overlay_->spawn_preview(first_style, "First", "1"));
    ASSERT_TRUE(raced);
    auto shown = shell_.windows();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown.begin()->first.starts_with("overlay-preview-2-"));
    EXPECT_TRUE(shown.begin()->second.shown);
    ASSERT_TRUE(overlay_->preview());
    // The outer call finishes last but was asked for first. It must give way, and must not
    // overwrite the record of the second preview, or stop_preview below would close the wrong
    // labels and leave a window open.
    EXPECT_EQ(overlay_->preview()->labels, std::vector<std::string>{shown.begin()->first});
    overlay_->stop_preview();
    timers_.advance(1s);
    EXPECT_THAT(open_windows(), IsEmpty());
}

TEST_F(Lifecycle, StoredValuesOutsideTheLimitsStillShowClampedAndAHugeTimeoutNeverFiresAtOnce) {
    // Each value lies beyond a limit and comes out at it: size -100 becomes 1, opacity 1e308
    // becomes 1.000, the fades -5 and 9999999 become 0 and 60000, and the pulse period of 1
    // becomes 100. The timeout of 9200000000 seconds is 9.2e18 nanoseconds, close to the top of a
    // signed 64-bit number, so adding it to a present time could overflow.
    auto id = fire("size_px, opacity, fade_in_ms, fade_out_ms, pulse, pulse_period_ms",
                   "-100, 1e308, -5, 9999999, 1, 1", "9200000000");
    auto windows = shell_.windows();
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_THAT(windows.begin()->second.url,
                ::testing::HasSubstr("size=1&opacity=1.000&edges=%5B%22top%22%5D&pulse=1&pulse_ms=100&fade_in_ms=0&"
                                     "fade_out_ms=60000&"));
    timers_.advance(std::chrono::hours(23));
    EXPECT_TRUE(overlay_->active(id)) << "the timeout is capped at one day, not overflowed into the past";
    timers_.advance(std::chrono::hours(1));
    EXPECT_FALSE(overlay_->active(id));
}

TEST(OverlayQuery, WritesTheStyleInOrderAndEncodesValues) {
    GlowStyle s;
    s.opacity = 1;
    s.pulse = 1;
    s.pulse_period_ms = 900;
    s.edges = R"(["top","bottom"])";
    // No name_position is set, so the name is left out of the address altogether. The quotes and
    // brackets of the edges are percent-encoded, as they are JSON inside a query.
    EXPECT_EQ(overlay_query(s, "ignored"),
              "color=%238AB4F8&size=120&opacity=1.000&edges=%5B%22top%22%2C%22bottom%22%5D&pulse=1&pulse_ms=900&"
              "fade_in_ms=250&fade_out_ms=250&effect=none");
    // Only 1 switches the pulse on; 2 is written as 0, and without a pulse there is no pulse_ms.
    // An empty name colour is left out just like one that was not set.
    s.pulse = 2;
    s.pulse_period_ms.reset();
    s.name_position = "corner-tl";
    s.name_color = "";
    // The name is written as form data: a blank becomes +, the ampersand %26 so that it does not
    // start a new parameter, and é its two UTF-8 bytes.
    EXPECT_EQ(overlay_query(s, "Tea & café"),
              "color=%238AB4F8&size=120&opacity=1.000&edges=%5B%22top%22%2C%22bottom%22%5D&pulse=0&fade_in_ms=250&"
              "fade_out_ms=250&effect=none&name=Tea+%26+caf%C3%A9&name_position=corner-tl");
    s.name_color = "#fff";
    // Opacity is written with three decimals, so 0.0555 is rounded to 0.056.
    s.opacity = 0.0555;
    EXPECT_TRUE(overlay_query(s, "x").ends_with("&name_color=%23fff"));
    EXPECT_NE(overlay_query(s, "x").find("opacity=0.056&"), std::string::npos);
    // The sound goes at the very end, after the optional name colour; the check for sounding
    // windows above looks for it there.
    EXPECT_TRUE(overlay_query(s, "x", true).ends_with("&name_color=%23fff&sound=1"));
}

}  // namespace
}  // namespace tirvel
