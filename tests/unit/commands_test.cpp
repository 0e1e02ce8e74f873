/*
 * Exercises the application's commands by name, with JSON arguments, through a CommandRouter, and
 * checks the replies, the stored rows and the signals they cause. The Commands fixture joins the
 * router to a test app, fakes and a queue executor; call() sends one command, drains the queue and
 * hands back its answer, and ok() also expects success. ReminderCommands adds a subscription to
 * the scheduler's channel, so that tests can count which calls signalled it. Rows are set up
 * partly by commands and partly by direct SQL, and the expected times follow from a manual clock
 * that starts at 09:30 UTC. The last test replaces the queue by a real thread pool and sends many
 * calls at once.
 */
#include "commands/commands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "commands/reminder_records.h"
#include "db/open.h"
#include "support/command_fakes.h"
#include "support/fake_timers.h"
#include "support/manual_clock.h"
#include "support/scoped_tz.h"
#include "support/temp_dir.h"
#include "support/test_app.h"
#include "tray/menu.h"

namespace tirvel {
namespace {

// Holds posted tasks until the test runs them, so that what runs on the caller's thread can be told apart.
class QueueExecutor final : public Executor {
  public:
    void post(Task task) override { tasks_.push_back(std::move(task)); }
    // Each task is moved out and popped before it runs, because a running task may post another:
    // the new one joins the back of the queue and the same loop reaches it. The queue has no lock,
    // so posting and running must stay on one thread.
    void run_all() {
        while (!tasks_.empty()) {
            auto t = std::move(tasks_.front());
            tasks_.pop_front();
            t();
        }
    }

  private:
    std::deque<Task> tasks_;
};

// The fixture starts with the seeded rows only: glow style 1 exists, and there are no reminders,
// so the first reminder a test makes gets id 1 and the style created with it gets id 2. Many
// expected ids below rest on that.
class Commands : public ::testing::Test {
  protected:
    void SetUp() override { register_all_commands(router_, fakes_.context(app_, executor_)); }

    // Calls and runs the executor; the answer.
    Reply call(std::string_view name, Json args = Json::object()) {
        // Left empty until the callback runs, which tells a command that never answered from one
        // that answered null. The callback holds a reference to this local, so the answer has to
        // arrive before call() returns; draining the executor on the next step sees to that.
        std::optional<Reply> reply;
        router_.call(name, args, [&](Reply r) { reply = std::move(r); });
        executor_.run_all();
        EXPECT_TRUE(reply) << name << " never answered";
        return reply.value_or(Reply{Reply::Kind::rejected, "no answer"});
    }

    // The expectation is not fatal: on a failed command the test is marked as failed, with the
    // reply in the message, and the error value is still returned. A caller that indexes into the
    // result then works on that error object.
    Json ok(std::string_view name, Json args = Json::object()) {
        Reply r = call(name, std::move(args));
        EXPECT_EQ(r.kind, Reply::Kind::ok) << name << ": " << r.value.dump();
        return r.value;
    }

    // Reminder 1 and `count` firings of it (ids 1, 2, …), each on screen.
    void show_firings(int count) {
        // Must run at most once in a test and before any other reminder or firing is made: the
        // loop assumes that the reminder gets id 1 and that the firings are numbered from 1 in
        // step with `i`. Style 1 is the seeded one.
        testing::exec(*state_.db,
                      "INSERT INTO reminders (name, cron_expr, glow_style_id, created_at, updated_at) "
                      "VALUES ('r', '0 0 1 1 *', 1, 'x', 'x')");
        for (int i = 1; i <= count; ++i) {
            testing::exec(*state_.db, "INSERT INTO firings (reminder_id, fired_at) VALUES (1, 'x')");
            // A failed assertion here leaves only this helper, not the test that called it, so the
            // test goes on with fewer glows on screen than it asked for.
            ASSERT_TRUE(state_.overlay->spawn_for_firing(i, 1));
        }
    }

    // The declaration order matters, since members are built from top to bottom and destroyed in
    // reverse. The references below bind into app_ and fakes_, and router_ is given executor_, so
    // each of those has to be declared before its user.
    testing::TestApp app_;
    std::shared_ptr<testing::ManualClock>& clock_ = app_.clock;
    testing::FakeShell& shell_ = app_.shell;
    testing::FakeTimers& timers_ = app_.timers;
    AppState& state_ = app_.state;
    testing::CommandFakes fakes_;
    testing::FakeShortcuts& shortcuts_ = fakes_.shortcuts;
    testing::FakeAutostart& autostart_ = fakes_.autostart;
    testing::FakeLauncher& launcher_ = fakes_.launcher;
    QueueExecutor executor_;
    CommandRouter router_{executor_};
};

TEST_F(Commands, DispatcherRejectsWithPlainTextNamingArgumentAndCommand) {
    struct Case {
        std::string_view name;
        Json args;
        std::string text;
    };
    // Argument shape is checked before values are judged. In the case with `name` 3, the colour
    // "#fff" is not of the form #RRGGBB that glow styles need, yet the reply is about the type of
    // `name`. Command names are matched by case, so Get_Setting is not get_setting, and a member
    // missing inside `style` is reported by its own name, edges.
    const Case cases[] = {
        {"Get_Setting", Json::object(), "command Get_Setting not found"},
        {"get_setting", Json::object(), "invalid args `key` for command `get_setting`: missing required key key"},
        {"get_setting", Json{{"key", 5}}, "invalid args `key` for command `get_setting`: expected a string, found 5"},
        {"set_setting", Json{{"key", "theme"}},
         "invalid args `value` for command `set_setting`: missing required key value"},
        {"get_stats_history", Json{{"days", "7"}},
         "invalid args `days` for command `get_stats_history`: expected an integer, found \"7\""},
        {"get_stats_history", Json{{"days", 1.5}},
         "invalid args `days` for command `get_stats_history`: expected an integer, found 1.5"},
        {"preview_glow_style", Json{{"style", Json{{"size_px", 1}}}},
         "invalid args `edges` for command `preview_glow_style`: missing required key edges"},
        {"preview_glow_style",
         Json{{"style", Json{{"edges", {"top"}}, {"size_px", 1}, {"color", "#fff"}, {"opacity", 1}}}, {"name", 3}},
         "invalid args `name` for command `preview_glow_style`: expected a string or null, found 3"},
        {"preview_reminder", Json::array({1}),
         "invalid args for command preview_reminder: the arguments must be a JSON object"},
    };
    for (const auto& c : cases) {
        Reply r = call(c.name, c.args);
        EXPECT_EQ(r.kind, Reply::Kind::rejected) << c.name;
        // A rejection carries a bare string, unlike a failure of the command's body, which carries
        // an object with a kind and a message.
        EXPECT_EQ(r.value, c.text) << c.name;
    }
}

TEST_F(Commands, SettingsRoundTripThroughCommands) {
    EXPECT_EQ(ok("get_setting", {{"key", "theme"}}), nullptr);
    EXPECT_EQ(ok("set_setting", {{"key", "theme"}, {"value", "dark"}}), nullptr);
    // The extra argument `ignored` must not cause a rejection; arguments a command does not know
    // are passed over.
    EXPECT_EQ(ok("get_setting", {{"key", "theme"}, {"ignored", true}}), "dark");
    // The answer is a list of key and value pairs in key order rather than an object. Keys with no
    // stored value are left out: theme shows up here only because it was set above, while the
    // other three were there from the start.
    EXPECT_EQ(ok("get_all_settings").dump(),
              R"([["autostart",false],["global_shortcut_dismiss","CommandOrControl+Shift+D"],["theme","dark"],)"
              R"(["undo_grace_seconds",10]])");
}

TEST_F(Commands, SettingsTheProgramReadsAreCheckedBeforeTheyAreStored) {
    struct Case {
        std::string key;
        Json value;
        std::string allowed;  // empty: stored
    };
    // The rows run in order on one database, so a refusal is tested against whatever an earlier
    // row stored: the empty dismiss shortcut comes after Ctrl+Alt+K and must leave that in place.
    // The snooze shortcut, unlike the dismiss one, may be empty. Ranges are tried at both ends and
    // just outside, as with away_minutes 0, 1, 120 and 121. The last row shows that a key with no
    // rule of its own takes any JSON.
    const Case cases[] = {
        {"global_shortcut_dismiss", 123, "a shortcut such as \"CommandOrControl+Shift+D\""},
        {"global_shortcut_dismiss", "Ctrl+Banana", "invalid shortcut \"Ctrl+Banana\": unknown key \"Banana\""},
        {"global_shortcut_dismiss", "Ctrl+Alt+K", ""},
        {"global_shortcut_dismiss", "", "the shortcut is empty"},
        {"global_shortcut_snooze", "Ctrl+Banana", "invalid shortcut \"Ctrl+Banana\": unknown key \"Banana\""},
        {"global_shortcut_snooze", "Ctrl+Alt+S", ""},
        {"global_shortcut_snooze", "", ""},
        {"undo_grace_seconds", "10", "a number of seconds from 1 to 3600"},
        {"undo_grace_seconds", 0, "a number of seconds from 1 to 3600"},
        {"undo_grace_seconds", 1e9, "a number of seconds from 1 to 3600"},
        {"undo_grace_seconds", 15, ""},
        {"autostart", "yes", "true or false"},
        {"autostart", true, ""},
        {"hold_while_fullscreen", "yes", "true or false"},
        {"hold_while_do_not_disturb", "1", "true or false"},
        {"hold_while_locked", nullptr, "true or false"},
        {"hold_while_locked", false, ""},
        {"hold_while_away", 1, "true or false"},
        {"hold_while_away", false, ""},
        {"away_minutes", 0, "a whole number of minutes from 1 to 120"},
        {"away_minutes", 121, "a whole number of minutes from 1 to 120"},
        {"away_minutes", 2.5, "a whole number of minutes from 1 to 120"},
        {"away_minutes", 1, ""},
        {"away_minutes", 120, ""},
        {"reduce_motion", "on", "true, false or null (follow the desktop)"},
        {"reduce_motion", 1, "true, false or null (follow the desktop)"},
        {"reduce_motion", false, ""},
        {"reduce_motion", nullptr, ""},
        {"theme", "purple", "\"light\" or \"dark\""},
        {"theme", "dark", ""},
        {"monitor_mode", "all", "\"single\", \"duplicate\" or \"extend\""},
        {"monitor_mode", "extend", ""},
        {"monitor_target", 7, "a monitor id or null"},
        {"monitor_target", nullptr, ""},
        {"pause_until", "tomorrow", "\"indefinite\" or an RFC 3339 time"},
        {"pause_until", "indefinite", ""},
        {"quiet_until", "in an hour", "an RFC 3339 time or null"},
        {"quiet_until", 3600, "an RFC 3339 time or null"},
        {"quiet_until", "2026-05-07T10:30:00Z", ""},
        {"quiet_until", nullptr, ""},
        {"anything_else", Json::array({1, "x"}), ""},
    };
    for (const auto& c : cases) {
        // Read before the attempt, so that a refused value can be shown to leave the earlier one,
        // or null when there was none, untouched.
        auto before = ok("get_setting", {{"key", c.key}});
        Reply r = call("set_setting", {{"key", c.key}, {"value", c.value}});
        if (c.allowed.empty()) {
            EXPECT_EQ(r.kind, Reply::Kind::ok) << c.key << " = " << c.value.dump() << ": " << r.value.dump();
            EXPECT_EQ(ok("get_setting", {{"key", c.key}}), c.value);
            continue;
        }
        // The message is put together from the row. For away_minutes 0 it reads "invalid value for
        // setting away_minutes: 0 (a whole number of minutes from 1 to 120)". The value is shown
        // as JSON, so a refused string appears in quotes.
        EXPECT_EQ(
            r.value,
            (Json{{"kind", "error"},
                  {"message", "invalid value for setting " + c.key + ": " + c.value.dump() + " (" + c.allowed + ")"}}));
        EXPECT_EQ(ok("get_setting", {{"key", c.key}}), before) << c.key << ": nothing stored";
    }
}

TEST_F(Commands, BodyFailuresAreCommandErrorsWithKindThenMessage) {
    Reply r = call("preview_reminder", {{"id", 99}});
    ASSERT_EQ(r.kind, Reply::Kind::error);
    // Comparing the dumped text, and not single members, also fixes their order: kind first, then
    // message.
    EXPECT_EQ(r.value.dump(), R"({"kind":"error","message":"loading reminder 99"})");

    // "#fff" would be refused as a colour too, but name_position is checked earlier, so its error
    // is the one returned.
    Json style = {
        {"edges", {"top"}}, {"size_px", 80}, {"color", "#fff"}, {"opacity", 0.5}, {"name_position", "bottom"}};
    r = call("preview_glow_style", {{"style", style}});
    ASSERT_EQ(r.kind, Reply::Kind::error);
    EXPECT_EQ(r.value.dump(), R"({"kind":"InvalidGlowStyle","message":"invalid name_position: bottom"})");
}

TEST_F(Commands, PreviewNameIsTrimmedOrPreview) {
    Json style = {
        {"edges", {"left"}}, {"size_px", 80}, {"color", "#FF0000"}, {"opacity", 1}, {"name_position", "corner-tl"}};
    // The closing "&" in each expected text marks the end of the parameter. Without it,
    // "name=Preview" would also match a longer name. Spaces inside the name are encoded as "+", so
    // the trimmed "Focus time" becomes "Focus+time", and a name of nothing but spaces counts as
    // none.
    const std::pair<Json, std::string> cases[] = {
        {Json{{"style", style}, {"name", "  Focus time \t"}}, "name=Focus+time&"},
        {Json{{"style", style}, {"name", nullptr}}, "name=Preview&"},
        {Json{{"style", style}}, "name=Preview&"},
        {Json{{"style", style}, {"name", "   "}}, "name=Preview&"},
    };
    for (const auto& [args, expected] : cases) {
        EXPECT_EQ(ok("preview_glow_style", args), nullptr);
        auto windows = shell_.windows();
        ASSERT_FALSE(windows.empty());
        EXPECT_NE(windows.rbegin()->second.url.find(expected), std::string::npos) << windows.rbegin()->second.url;
        EXPECT_EQ(ok("stop_preview"), nullptr);
        // The fake timers stand still until they are advanced, so the time that closing a preview
        // takes has to be let pass by hand. The check after the loop then finds no window left
        // from any round.
        timers_.advance(std::chrono::seconds(1));
        clock_->advance(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(shell_.windows().empty());
}

// Snoozing, from the command, the tray and the snooze shortcut: the newest glow goes without counting as completed,
// is not undoable, and its reminder is booked to glow again that many minutes later (the shortcut: ten).
TEST_F(Commands, SnoozingPutsOffTheNewestGlowWithoutCountingIt) {
    // Subscribed before the first command, so that the count at the end covers the whole test,
    // including the calls that found nothing to snooze or were refused.
    auto receiver = state_.scheduler_tx->subscribe();
    EXPECT_EQ(ok("snooze_current", {{"minutes", 10}}), nullptr) << "nothing on screen";
    // 0 and 1441 lie just outside the accepted range of 1 to 1440 minutes, which ends at a full
    // day.
    for (std::int64_t bad : {0, 1441}) {
        EXPECT_EQ(call("snooze_current", {{"minutes", bad}}).value["message"],
                  "invalid minutes: " + std::to_string(bad) + " (1 to 1440)");
    }
    show_firings(3);
    // Firing 3 is the newest, so it goes first. The tray then takes firing 2 and the shortcut
    // firing 1, each as the newest one still on screen.
    EXPECT_EQ(ok("snooze_current", {{"minutes", 10}}), 3);
    TrayContext tray{state_, executor_, clock_, [] {}, [] {}};
    handle_tray_menu("snooze_glow_30", tray);
    executor_.run_all();
    EXPECT_EQ(ok("set_snooze_shortcut", {{"shortcut", "Ctrl+Alt+S"}}), nullptr);
    // Setting the shortcut is what registers the callback. If that did not happen the test has to
    // end here, because the next line calls it.
    ASSERT_TRUE(fakes_.snooze_shortcuts.press);
    fakes_.snooze_shortcuts.press();
    executor_.run_all();
    EXPECT_EQ(testing::query(*state_.db, "SELECT group_concat(id || ' ' || dismissal_method, ', ') FROM firings"),
              "1 snooze, 2 snooze, 3 snooze");
    // Rows are in the order of the snoozes, counted from 09:30: the command adds 10 minutes
    // (09:40), the tray item 30 (10:00) and the shortcut its own 10 (09:40). The same reminder may
    // hold several snoozes at once.
    EXPECT_EQ(testing::query(*state_.db, "SELECT group_concat(due_at, ', ') FROM snoozes ORDER BY id"),
              "2026-05-07T09:40:00+00:00, 2026-05-07T10:00:00+00:00, 2026-05-07T09:40:00+00:00");
    EXPECT_EQ(ok("get_stats_summary")["total_completed"], 0);
    EXPECT_EQ(ok("undo_last_dismiss"), nullptr) << "a snooze is not undone";
    // A deadline of now makes the receiver hand over what is already waiting and then return
    // something other than a signal, so the loop empties the channel without blocking. Three
    // signals for six attempts: the empty screen and the two refused minutes sent none.
    int signals = 0;
    while (std::holds_alternative<SchedulerSignal>(receiver.recv_until(std::chrono::steady_clock::now()))) ++signals;
    EXPECT_EQ(signals, 3) << "the scheduler reads the snoozes again";
}

// What the tray does is also a command of the page's "now" strip: pausing (for a while or until resumed), resuming,
// quiet and quitting, each checked as the tray's; get_now reads the state they change.
TEST_F(Commands, TheNowStripPausesResumesQuietensAndQuitsAsTheTrayDoes) {
    auto receiver = state_.scheduler_tx->subscribe();
    // Empties the channel and turns each signal into a short word, so that order and content can
    // be compared in one go. Each call covers only what has arrived since the one before.
    auto signals = [&] {
        std::vector<std::string> out;
        for (;;) {
            auto got = receiver.recv_until(std::chrono::steady_clock::now());
            auto* signal = std::get_if<SchedulerSignal>(&got);
            if (!signal) return out;
            out.push_back(signal->kind == SchedulerSignal::Kind::snooze_until ? "until " + format_rfc3339(signal->until)
                          : signal->kind == SchedulerSignal::Kind::pause_indefinite ? "indefinite"
                          : signal->kind == SchedulerSignal::Kind::resume           ? "resume"
                                                                                    : "changed");
        }
    };
    // 60 minutes from 09:30 is the "until" signal for 10:30 expected below; null minutes means
    // pausing with no end.
    EXPECT_EQ(ok("pause_reminders", {{"minutes", 60}}), nullptr);
    EXPECT_EQ(ok("pause_reminders", {{"minutes", nullptr}}), nullptr);
    EXPECT_EQ(ok("resume_reminders"), nullptr);
    for (std::int64_t bad : {0, 1441}) {
        for (const char* command : {"pause_reminders", "set_quiet"}) {
            EXPECT_EQ(call(command, {{"minutes", bad}}).value["message"],
                      "invalid minutes: " + std::to_string(bad) + " (1 to 1440)");
        }
    }
    // A word where a number belongs is a fault of the arguments and is rejected, whereas 0 or 1441
    // has the right type and fails in the command's body with a message.
    EXPECT_EQ(call("pause_reminders", {{"minutes", "soon"}}).kind, Reply::Kind::rejected);
    // Exactly the three accepted calls appear here. The refused ones, for pausing and for quiet
    // alike, left no signal behind.
    EXPECT_THAT(signals(), ::testing::ElementsAre("until 2026-05-07T10:30:00+00:00", "indefinite", "resume"));

    EXPECT_EQ(ok("get_now")["quiet_until"], nullptr);
    EXPECT_EQ(ok("set_quiet", {{"minutes", 240}}), nullptr);
    // Settings are stored as JSON text, hence the quotes inside the column value. 240 minutes
    // after 09:30 is 13:30.
    EXPECT_EQ(testing::query(*state_.db, "SELECT value FROM settings WHERE key = 'quiet_until'"),
              "\"2026-05-07T13:30:00+00:00\"");
    EXPECT_NE(ok("get_now")["quiet_until"], nullptr);
    EXPECT_EQ(ok("set_quiet", {{"minutes", nullptr}}), nullptr);
    EXPECT_EQ(ok("get_now")["quiet_until"], nullptr);

    EXPECT_EQ(fakes_.quits, 0);
    EXPECT_EQ(ok("quit"), nullptr);
    EXPECT_EQ(fakes_.quits, 1);
}

TEST_F(Commands, DismissAndUndoAnswerTheFiringOrNull) {
    EXPECT_EQ(ok("dismiss_current"), nullptr);
    EXPECT_EQ(ok("undo_last_dismiss"), nullptr);
    show_firings(1);
    // The answer is the id of the firing that was dismissed, or null when nothing was on screen,
    // as in the first call. Undo answers in the same way, with the id it brought back.
    EXPECT_EQ(ok("dismiss_current"), 1);
    EXPECT_EQ(ok("get_stats_summary").dump(),
              R"({"total_completed":1,"avg_time_to_dismiss_ms":0.0,"today_completed":1})");
    // Asking for 0 days still gives one entry.
    EXPECT_EQ(ok("get_stats_history", {{"days", 0}}).size(), 1u);
    EXPECT_EQ(ok("undo_last_dismiss"), 1);
}

// Adds to the base fixture a receiver on the scheduler's channel and a ready-made valid reminder.
// Tests that change reminders use the signal count to show that an accepted change signals the
// scheduler and a refused one does not.
class ReminderCommands : public Commands {
  protected:
    // Signals the scheduler received so far.
    int signals() {
        // Counting takes the signals out of the channel, so each call gives only those since the
        // previous call. A test can therefore call it just to start again from zero, and an extra
        // call in the middle changes what later ones see.
        int n = 0;
        for (;;) {
            auto r = receiver_->recv_until(std::chrono::steady_clock::now());
            if (!std::holds_alternative<SchedulerSignal>(r)) return n;
            ++n;
        }
    }
    // Gives the members a creation needs and leaves the optional ones out, so the listing shows
    // their defaults. It has no id and no `enabled`, which is why tests that update add those
    // themselves.
    static Json reminder(Json style = Json{
                             {"edges", {"top"}}, {"size_px", 80}, {"color", "#8AB4F8"}, {"opacity", 0.5}}) {
        return Json{{"name", "Stretch"}, {"cron_expr", "*/30 * * * *"}, {"glow_style", std::move(style)}};
    }

    void SetUp() override {
        // The base has to run first, so that the commands are registered on the app before the
        // subscription; the count then starts at zero for the test body.
        Commands::SetUp();
        receiver_.emplace(state_.scheduler_tx->subscribe());
    }

    // Optional because the receiver can only be had from subscribe(), which SetUp calls after the
    // fixture has been constructed.
    std::optional<SchedulerChannel::Receiver> receiver_;
};

TEST_F(ReminderCommands, CreateStoresDefaultsAndAnswersOnlyTheId) {
    // The "next" object holds text in the computer's own zone, so the zone is pinned; otherwise
    // the expected "10:00" and "UTC+00:00" would depend on the machine that runs the test.
    testing::ScopedTz computer("UTC");
    EXPECT_EQ(ok("list_reminders"), Json::array());
    EXPECT_EQ(ok("create_reminder", {{"new", reminder()}}).dump(), R"({"id":1})");
    EXPECT_EQ(signals(), 1);
    auto listed = ok("list_reminders");
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(
        listed[0].dump(),
        R"({"id":1,"name":"Stretch","cron_expr":"*/30 * * * *","timeout_seconds":null,"glow_style_id":2,)"
        R"("enabled":1,"created_at":"2026-05-07T09:30:00+00:00","updated_at":"2026-05-07T09:30:00+00:00",)"
        R"("glow_style":{"id":2,"edges":"[\"top\"]","size_px":80,"color":"#8AB4F8","opacity":0.5,"pulse":0,)"
        R"("pulse_period_ms":null,"completion_effect":"none","fade_in_ms":250,"fade_out_ms":250,)"
        R"("name_position":"off","name_color":null},"time_zone":null,"once_at":null,)"
        R"("next_occurrence":"2026-05-07T10:00:00+00:00",)"
        R"("next":{"at":"2026-05-07T10:00:00+00:00","local":"Thu 7 May, 10:00","offset":"UTC+00:00","zone":null,)"
        R"("utc":"10:00 UTC"},"done":false,"late":false,"zone_error":null,"play_sound":false,"send_notification":false})");
}

// A reminder may be read in a zone's wall-clock time: stored by name on create and update, checked like the cron,
// listed with its next due instant (none while disabled).
TEST_F(ReminderCommands, TimeZonesAreCheckedStoredAndListedWithTheNextOccurrence) {
    Json berlin = reminder();
    berlin["cron_expr"] = "0 9 * * *";
    berlin["time_zone"] = "Europe/Berlin";
    ok("create_reminder", {{"new", berlin}});
    auto listed = ok("list_reminders")[0];
    EXPECT_EQ(listed["time_zone"], "Europe/Berlin");
    // At 09:30 UTC it is already 11:30 in Berlin, two hours ahead in summer, so today's 09:00
    // there is over. The next one is tomorrow at 09:00 local time, which is 07:00 UTC.
    EXPECT_EQ(listed["next_occurrence"], "2026-05-08T07:00:00+00:00") << "09:00 in Berlin in summer";

    Json update = berlin;
    update["id"] = 1;
    update["enabled"] = false;
    update["time_zone"] = nullptr;
    ok("update_reminder", {{"update", update}});
    listed = ok("list_reminders")[0];
    EXPECT_EQ(listed["time_zone"], nullptr);
    EXPECT_EQ(listed["next_occurrence"], nullptr) << "disabled";
    EXPECT_EQ(signals(), 2);

    // Both commands get the same checks. Each argument object has a single member, "new" or
    // "update", and the loop takes its key and record from begin() so that one body serves both.
    for (const auto& [command, args] : {std::pair{"create_reminder", Json{{"new", berlin}}},
                                        std::pair{"update_reminder", Json{{"update", update}}}}) {
        Json record = args.begin().value();
        // A zone name of the right type but unknown fails in the body as an error; a number in its
        // place, tried further down, is rejected as a malformed argument.
        record["time_zone"] = "Berlin";
        Reply r = call(command, {{args.begin().key(), record}});
        EXPECT_EQ(r.value.dump(), R"({"kind":"error","message":"invalid time_zone: unknown time zone: Berlin"})")
            << command;
        record["time_zone"] = 1;
        EXPECT_EQ(call(command, {{args.begin().key(), record}}).kind, Reply::Kind::rejected) << command;
    }
    EXPECT_EQ(signals(), 0) << "refused calls change nothing";
    EXPECT_EQ(ok("list_reminders")[0]["time_zone"], nullptr);
    EXPECT_EQ(ok("list_reminders")[0]["zone_error"], nullptr);

    // A zone this computer does not know (stored by another one, or gone after an update): the row says so.
    testing::exec(*state_.db, "UPDATE reminders SET time_zone = 'America/Atlantis', enabled = 1");
    listed = ok("list_reminders")[0];
    // The row is still listed and names its problem instead of making the whole list fail; with no
    // usable zone there is no next occurrence, although the reminder is on.
    EXPECT_EQ(listed["zone_error"],
              "Time zone America/Atlantis is not known on this computer: this reminder does not fire");
    EXPECT_EQ(listed["next_occurrence"], nullptr);
}

// Due instants as the page shows them, written by the host in the computer's zone, the reminder's own and UTC.
TEST(OccurrenceText, TheHostWritesEachDueTimeInTheComputersZoneTheRemindersZoneAndUtc) {
    struct Case {
        std::string_view at, computer;
        std::optional<std::string> zone;
        std::string_view expected;
    };
    // `zone` in the answer stays null when the reminder has no zone or has the computer's own, as
    // in the row with Europe/Berlin twice. A worked row: 23:30 UTC on Tuesday is 00:30 on
    // Wednesday in Berlin, so the UTC side says "Tue 23:30 UTC" to show that its day differs. For
    // St John's, 06:00 UTC less 3:30 gives 02:30.
    const Case cases[] = {
        // Berlin in winter (+1) and in summer (+2); the UTC side names its weekday only when its day is another.
        {"2026-12-15T09:00:00Z", "Europe/Berlin", std::nullopt,
         R"({"at":"2026-12-15T09:00:00+00:00","local":"Tue 15 Dec, 10:00","offset":"UTC+01:00","zone":null,"utc":"09:00 UTC"})"},
        {"2026-07-10T07:00:00Z", "Europe/Berlin", "Europe/Berlin",
         R"({"at":"2026-07-10T07:00:00+00:00","local":"Fri 10 Jul, 09:00","offset":"UTC+02:00","zone":null,"utc":"07:00 UTC"})"},
        {"2026-12-15T23:30:00Z", "Europe/Berlin", std::nullopt,
         R"({"at":"2026-12-15T23:30:00+00:00","local":"Wed 16 Dec, 00:30","offset":"UTC+01:00","zone":null,"utc":"Tue 23:30 UTC"})"},
        {"2026-12-15T02:00:00Z", "America/New_York", std::nullopt,
         R"({"at":"2026-12-15T02:00:00+00:00","local":"Mon 14 Dec, 21:00","offset":"UTC-05:00","zone":null,"utc":"Tue 02:00 UTC"})"},
        // A reminder read in another zone than the computer's: its own wall clock beside.
        {"2026-12-15T09:00:00Z", "Europe/Berlin", "Asia/Tokyo",
         R"({"at":"2026-12-15T09:00:00+00:00","local":"Tue 15 Dec, 10:00","offset":"UTC+01:00","zone":"Tue 15 Dec, 18:00 Asia/Tokyo","utc":"09:00 UTC"})"},
        // Offsets of 45 minutes, and negative ones of 30.
        {"2026-01-05T06:00:00Z", "Asia/Kathmandu", std::nullopt,
         R"({"at":"2026-01-05T06:00:00+00:00","local":"Mon 5 Jan, 11:45","offset":"UTC+05:45","zone":null,"utc":"06:00 UTC"})"},
        {"2026-01-05T06:00:00Z", "America/St_Johns", "UTC",
         R"({"at":"2026-01-05T06:00:00+00:00","local":"Mon 5 Jan, 02:30","offset":"UTC-03:30","zone":"Mon 5 Jan, 06:00 UTC","utc":"06:00 UTC"})"},
    };
    for (const auto& c : cases) {
        // The computer's zone is passed in as a value, so the cases need neither the fixture nor a
        // change to the process's time zone.
        auto computer = TimeZone::named(c.computer);
        ASSERT_TRUE(computer) << c.computer;
        EXPECT_EQ(describe_occurrence(parse_rfc3339(c.at).value(), c.zone, *computer).dump(), c.expected) << c.at;
    }
}

TEST_F(Commands, NextOccurrencesFollowTheScheduleAndItsZone) {
    struct Case {
        Json args;
        std::string answer;  // the reply's value as JSON text
    };
    const Case cases[] = {
        {{{"cron_expr", "*/20 * * * *"}, {"count", 3}},
         R"(["2026-05-07T09:40:00+00:00","2026-05-07T10:00:00+00:00","2026-05-07T10:20:00+00:00"])"},
        {{{"cron_expr", "0 9 * * *"}, {"time_zone", "America/New_York"}, {"count", 2}},
         R"(["2026-05-07T13:00:00+00:00","2026-05-08T13:00:00+00:00"])"},
        {{{"cron_expr", "0 9 * * *"}, {"time_zone", nullptr}, {"count", 1}}, R"(["2026-05-08T09:00:00+00:00"])"},
        {{{"cron_expr", "0 0 30 2 *"}, {"count", 5}}, "[]"},  // never due
        {{{"cron_expr", "0 9 * * *"}, {"count", 0}}, R"x({"kind":"error","message":"invalid count: 0 (1 to 20)"})x"},
        {{{"cron_expr", "0 9 * * *"}, {"count", 21}}, R"x({"kind":"error","message":"invalid count: 21 (1 to 20)"})x"},
        {{{"cron_expr", "0 9 * *"}, {"count", 5}},
         R"({"kind":"error","message":"invalid cron: Invalid pattern: Pattern must consist of five or six fields )"
         R"((minute, hour, day, month, day of week, and optional second)."})"},
        {{{"cron_expr", "0 9 * * *"}, {"time_zone", "Moon/Base"}, {"count", 5}},
         R"({"kind":"error","message":"invalid time_zone: unknown time zone: Moon/Base"})"},
    };
    for (const auto& c : cases) {
        Json answer = call("next_occurrences", c.args).value;
        // A success is an array and a failure an object, so only the array is cut down to its
        // instants before both are compared as text.
        if (answer.is_array()) {  // the instants; how each reads is the occurrence text's own test
            Json instants = Json::array();
            for (const auto& o : answer) instants.push_back(o["at"]);
            answer = instants;
        }
        EXPECT_EQ(answer.dump(), c.answer) << c.args;
    }
    EXPECT_EQ(call("next_occurrences", {{"count", 5}}).kind, Reply::Kind::rejected);
    // The answer depends on the computer that runs the test, so nothing more than a non-empty name
    // can be expected.
    EXPECT_FALSE(ok("local_time_zone").get<std::string>().empty());
}

TEST_F(ReminderCommands, ValidationComesFirstCronBeforeNamePositionAndChangesNothing) {
    struct Case {
        std::string cron;
        std::string position;
        std::string error;
    };
    // The first two rows each have one fault. The third has both an empty cron and a bad
    // name_position, and the cron error is the one that comes back, which settles the order.
    const Case cases[] = {
        {"0 0 * * * *", "off",
         R"({"kind":"error","message":"invalid cron: Invalid pattern: Pattern must consist of five fields, seconds are not allowed by configuration."})"},
        {"* * * * *", "bottom", R"({"kind":"InvalidGlowStyle","message":"invalid name_position: bottom"})"},
        {"", "bottom", R"({"kind":"error","message":"invalid cron: CronPattern cannot be an empty string."})"},
    };
    for (const auto& c : cases) {
        Json r = reminder(Json{
            {"edges", {"top"}}, {"size_px", 80}, {"color", "#ffffff"}, {"opacity", 1}, {"name_position", c.position}});
        r["cron_expr"] = c.cron;
        Reply reply = call("create_reminder", {{"new", r}});
        EXPECT_EQ(reply.kind, Reply::Kind::error);
        EXPECT_EQ(reply.value.dump(), c.error);
    }
    EXPECT_EQ(ok("list_reminders"), Json::array());
    // A reminder is stored together with a style of its own, so a refused creation must not leave
    // a style row behind either.
    EXPECT_EQ(ok("list_glow_styles").size(), 1u) << "only the default style";
    EXPECT_EQ(signals(), 0);
}

// A snooze belongs to the reminder as it was snoozed: switched off, or given another schedule, it has none; a change
// of look or name keeps it.
TEST_F(ReminderCommands, SwitchingOffReschedulingOrDeletingAReminderDropsItsSnooze) {
    ok("create_reminder", {{"new", reminder()}});
    auto snoozes = [&] { return testing::query(*state_.db, "SELECT COUNT(*) FROM snoozes"); };
    // Written straight to the table, so no glow has to be on screen; the commands under test only
    // need a row that belongs to reminder 1.
    auto snooze = [&] { testing::exec(*state_.db, "INSERT INTO snoozes (reminder_id, due_at) VALUES (1, 'x')"); };
    // Shared by reference with the cases below, which change it step by step. Each update
    // therefore sends everything the earlier cases set as well.
    Json update = reminder();
    update["id"] = 1;
    update["enabled"] = true;
    struct Case {
        const char* name;
        std::function<void()> change;
        const char* left;
    };
    // The order is part of the test: every case starts from the reminder as the previous one left
    // it, so moving or dropping one changes what the next proves. Switching on by toggle needs the
    // switching off before it, and the zone given later is still there when the cron changes.
    // `left` is the number of snoozes that should remain, as text, because the query returns text.
    const Case cases[] = {
        {"renamed",
         [&] {
             update["name"] = "Other";
             ok("update_reminder", {{"update", update}});
         },
         "1"},
        {"switched off by toggle",
         [&] {
             ok("toggle_reminder", {{"id", 1}, {"enabled", false}});
         },
         "0"},
        {"switched on by toggle",
         [&] {
             ok("toggle_reminder", {{"id", 1}, {"enabled", true}});
         },
         "1"},
        {"switched off by update",
         [&] {
             update["enabled"] = false;
             ok("update_reminder", {{"update", update}});
         },
         "0"},
        {"given a zone",
         [&] {
             update["enabled"] = true;
             update["time_zone"] = "Europe/Berlin";
             ok("update_reminder", {{"update", update}});
         },
         "0"},
        {"rescheduled",
         [&] {
             update["cron_expr"] = "5 * * * *";
             ok("update_reminder", {{"update", update}});
         },
         "0"},
        {"deleted",  // last: the reminder is gone
         [&] {
             ok("delete_reminder", {{"id", 1}});
             EXPECT_EQ(ok("list_reminders"), Json::array());
         },
         "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case begins with exactly one snooze, whatever the previous one left, so a count of
        // 0 or 1 afterwards is the work of that change alone.
        testing::exec(*state_.db, "DELETE FROM snoozes");
        snooze();
        c.change();
        EXPECT_EQ(snoozes(), c.left);
    }
}

TEST_F(ReminderCommands, EdgesAreListedBackAsJsonText) {
    ok("create_reminder",
       {{"new", reminder(Json{{"edges", {"left", "right"}}, {"size_px", 1}, {"color", "#123456"}, {"opacity", 0}})}});
    // The listing gives edges as a string holding JSON and not as an array, so a reader of the
    // list has to parse it. An export, by contrast, gives a real array.
    EXPECT_EQ(ok("list_reminders")[0]["glow_style"]["edges"], R"(["left","right"])");
}

TEST_F(ReminderCommands, ToggleUpdateAndDeleteFollowTheirRules) {
    ok("create_reminder", {{"new", reminder()}});
    // Moves the clock to 09:31:30 so that the time of the change can be told from the time of
    // creation: the toggle must move updated_at and leave created_at.
    clock_->advance(std::chrono::seconds(90));
    EXPECT_EQ(ok("toggle_reminder", {{"id", 1}, {"enabled", false}}), nullptr);
    auto listed = ok("list_reminders")[0];
    EXPECT_EQ(listed["enabled"], 0);
    EXPECT_EQ(listed["updated_at"], "2026-05-07T09:31:30+00:00");
    EXPECT_EQ(listed["created_at"], "2026-05-07T09:30:00+00:00");

    Json update = reminder(Json{{"edges", {"bottom"}},
                                {"size_px", 10},
                                {"color", "#000000"},
                                {"opacity", 1},
                                {"pulse", true},
                                {"name_position", "ribbon"},
                                {"name_color", "#ffffff"}});
    update["id"] = 1;
    update["enabled"] = true;
    update["timeout_seconds"] = 30;
    update["send_notification"] = true;
    // `listed` still holds the row read before the update, so this looks at the default that the
    // creation stored.
    EXPECT_EQ(listed["send_notification"], false) << "off unless asked for";
    EXPECT_EQ(ok("update_reminder", {{"update", update}}), nullptr);
    listed = ok("list_reminders")[0];
    EXPECT_EQ(listed["enabled"], 1);
    EXPECT_EQ(listed["send_notification"], true);
    EXPECT_EQ(listed["play_sound"], false);
    EXPECT_EQ(listed["timeout_seconds"], 30);
    EXPECT_EQ(listed["glow_style"]["pulse"], 1);
    EXPECT_EQ(listed["glow_style"]["name_color"], "#ffffff");
    // The update writes into row 2 and makes no new style, so the id the reminder refers to stays
    // the same and no unused row is left over.
    EXPECT_EQ(listed["glow_style_id"], 2) << "the style is rewritten in place";

    // An update is checked as a creation is: a refused expression leaves the stored one as it was.
    Json seconds = update;
    seconds["play_sound"] = "yes";
    EXPECT_EQ(call("update_reminder", {{"update", seconds}}).value,
              "invalid args `play_sound` for command `update_reminder`: expected a boolean, found \"yes\"");
    // Made valid again so that the next call gets as far as the cron check; with a wrong type in
    // the record the call is rejected before any value is judged.
    seconds["play_sound"] = true;
    seconds["cron_expr"] = "0 0 * * * *";
    EXPECT_EQ(call("update_reminder", {{"update", seconds}}).value["message"],
              "invalid cron: Invalid pattern: Pattern must consist of five fields, seconds are not allowed by "
              "configuration.");
    EXPECT_EQ(ok("list_reminders")[0]["cron_expr"], update["cron_expr"]);

    update["id"] = 42;
    Reply missing = call("update_reminder", {{"update", update}});
    EXPECT_EQ(missing.value.dump(),
              R"({"kind":"error","message":"no rows returned by a query that expected to return at least one row"})");
    EXPECT_EQ(signals(), 3) << "create, toggle and update; not the failed update";

    // An unknown id is treated differently from command to command: update answers with an error,
    // while toggle and delete succeed with null.
    EXPECT_EQ(ok("toggle_reminder", {{"id", 42}, {"enabled", true}}), nullptr);
    EXPECT_EQ(ok("delete_reminder", {{"id", 42}}), nullptr);
    EXPECT_EQ(ok("delete_reminder", {{"id", 1}}), nullptr);
    // Counted since the check above: the toggle and the delete of reminder 42 and the delete of
    // reminder 1. The first two signal although they found no row.
    EXPECT_EQ(signals(), 3);
    EXPECT_EQ(ok("list_reminders"), Json::array());
    EXPECT_EQ(ok("list_glow_styles").size(), 1u) << "the deleted reminder's style went with it; the seeded one stays";
}

// A reminder due once has an instant instead of a schedule: it must be a readable instant, after now while the
// reminder is on, and alone (no schedule beside it). Listed with that instant as its next; once it has fired (and
// was switched off) it is "done", cannot simply be switched on again, and takes a new time to be on again.
TEST_F(ReminderCommands, AReminderDueOnceIsCheckedListedAndGivenANewTime) {
    // Builds a reminder with an instant in place of its schedule. Leaving out `cron` removes the
    // member altogether, which is the valid form; passing one makes a record with both, for the
    // refusal case.
    auto once = [&](Json at, Json cron = nullptr) {
        Json r = reminder();
        r.erase("cron_expr");
        if (!cron.is_null()) r["cron_expr"] = cron;
        r["once_at"] = at;
        return r;
    };
    // The clock reads 09:30:00 UTC. The second row is exactly that instant and already counts as
    // passed; the third, 11:29:59 at +02:00, is 09:29:59 UTC, one second too early. The last has a
    // good instant but also a schedule.
    const std::pair<Json, std::string> refused[] = {
        {once("tomorrow"), R"(invalid once_at: "tomorrow" (RFC 3339))"},
        {once("2026-05-07T09:30:00Z"), R"(invalid once_at: "2026-05-07T09:30:00Z" has passed)"},
        {once("2026-05-07T11:29:59+02:00"), R"(invalid once_at: "2026-05-07T11:29:59+02:00" has passed)"},
        {once("2026-05-07T10:00:00Z", "0 9 * * *"), R"(invalid cron_expr: a reminder due once has no schedule (""))"},
    };
    for (const auto& [record, message] : refused) {
        EXPECT_EQ(call("create_reminder", {{"new", record}}).value.dump(),
                  Json({{"kind", "error"}, {"message", message}}).dump())
            << record.dump();
    }
    EXPECT_EQ(signals(), 0);

    // 12:15:30.750 at +02:00 is 10:15:30.750 UTC, and the fraction is cut off when it is stored.
    // The cron column then holds an empty string and not null.
    EXPECT_EQ(ok("create_reminder", {{"new", once("2026-05-07T12:15:30.750+02:00")}}), Json({{"id", 1}}));
    auto row = ok("list_reminders")[0];
    EXPECT_EQ(row["once_at"], "2026-05-07T10:15:30+00:00") << "stored in whole seconds, UTC";
    EXPECT_EQ(row["cron_expr"], "");
    EXPECT_EQ(row["next_occurrence"], "2026-05-07T10:15:30+00:00");
    EXPECT_EQ(row["done"], false);

    // It fired: the scheduler switched it off with its firing.
    testing::exec(*state_.db,
                  "INSERT INTO firings (reminder_id, fired_at) VALUES (1, '2026-05-07T10:15:30Z'); "
                  "UPDATE reminders SET enabled = 0 WHERE id = 1");
    clock_->advance(std::chrono::hours(1));
    // It is now 10:30, after the instant. The firing carries exactly the reminder's own time, so
    // it is done but not late, and a reminder that is switched off has no next occurrence.
    row = ok("list_reminders")[0];
    EXPECT_EQ(row["done"], true);
    EXPECT_EQ(row["late"], false);
    EXPECT_EQ(row["next_occurrence"], nullptr);
    // Had it fired a minute or more after its instant (missed while the program did not run), it is done late.
    testing::exec(*state_.db, "UPDATE firings SET fired_at = '2026-05-07T10:16:30Z' WHERE reminder_id = 1");
    // The firing now stands exactly 60 seconds after the instant, which is the smallest delay that
    // counts as late.
    EXPECT_EQ(ok("list_reminders")[0]["late"], true);
    // Toggling only flips the switch and brings no new time, so it cannot revive a reminder whose
    // instant has gone by. That takes an update, and the update in turn refuses an instant before
    // 10:30.
    EXPECT_EQ(call("toggle_reminder", {{"id", 1}, {"enabled", true}}).value.dump(),
              R"({"kind":"error","message":"this reminder was due once and its time has passed: give it a new time"})");
    Json again = once("2026-05-07T10:00:00Z");
    again["id"] = 1;
    again["enabled"] = true;
    EXPECT_EQ(call("update_reminder", {{"update", again}}).value.dump(),
              R"({"kind":"error","message":"invalid once_at: \"2026-05-07T10:00:00Z\" has passed"})");
    again["once_at"] = "2026-05-08T08:00:00Z";
    EXPECT_EQ(ok("update_reminder", {{"update", again}}), nullptr);
    row = ok("list_reminders")[0];
    EXPECT_EQ(row["done"], false) << "on again, with a new time";
    EXPECT_EQ(row["next_occurrence"], "2026-05-08T08:00:00+00:00");

    // Made a scheduled reminder again by an update: no instant left.
    Json scheduled = reminder();
    scheduled["id"] = 1;
    scheduled["enabled"] = true;
    EXPECT_EQ(ok("update_reminder", {{"update", scheduled}}), nullptr);
    EXPECT_EQ(ok("list_reminders")[0]["once_at"], nullptr);
}

// The editor's typed time for a reminder due once is read by the program, in the computer's zone, and described as
// the list describes due times.
TEST_F(ReminderCommands, ATypedTimeForAReminderDueOnceIsReadInTheComputersZone) {
    testing::ScopedTz computer("Europe/Berlin");  // 11:30 there
    // A span such as "25m" is added to now: 09:30 and 25 minutes is 09:55 UTC, whatever the zone.
    EXPECT_EQ(ok("read_once_time", {{"when", "25m"}})["at"], "2026-05-07T09:55:00+00:00");
    auto tomorrow = ok("read_once_time", {{"when", "2026-05-08T09:00"}});
    // The typed text has no offset, so it is taken as Berlin time: 09:00 at +02:00 is 07:00 UTC.
    EXPECT_EQ(tomorrow["at"], "2026-05-08T07:00:00+00:00");
    EXPECT_EQ(tomorrow["next"]["local"], "Fri 8 May, 09:00");
    EXPECT_EQ(tomorrow["next"]["utc"], "07:00 UTC");
    // It is 11:30 in Berlin, so 11:00 is over for today. The command does not move it to the next
    // day by itself; it refuses, and its message gives the full text to type for tomorrow.
    EXPECT_EQ(call("read_once_time", {{"when", "11:00"}}).value.dump(),
              R"({"kind":"error","message":"11:00 has passed today; for tomorrow, give the date: 2026-05-08T11:00"})");
    EXPECT_EQ(call("read_once_time").kind, Reply::Kind::rejected);
}

// A backup carries a reminder's instant; two reminders of one name due once at different instants are not the same.
TEST_F(ReminderCommands, ABackupCarriesTheInstantOfAReminderDueOnce) {
    for (const char* at : {"2026-05-08T08:00:00Z", "2026-05-09T08:00:00Z"}) {
        Json r = reminder();
        r.erase("cron_expr");
        r["once_at"] = at;
        ok("create_reminder", {{"new", r}});
    }
    ok("create_reminder", {{"new", reminder()}});
    Json file = ok("export_reminders");
    EXPECT_EQ(file["reminders"][0]["once_at"], "2026-05-08T08:00:00+00:00");
    EXPECT_FALSE(file["reminders"][2].contains("once_at")) << "a scheduled reminder's record is as before";
    // The first two share a name and differ only in their instant. All three are found again in
    // the database, so nothing would be added.
    EXPECT_EQ(ok("import_reminders", {{"text", file.dump()}, {"apply", false}}).dump(), R"({"added":[],"skipped":3})");
    testing::exec(*state_.db, "DELETE FROM reminders WHERE id = 2");
    // Restored after its instant has passed, it is not refused: it fires as soon as it can, as one missed would.
    clock_->advance(std::chrono::hours(72));
    EXPECT_EQ(ok("import_reminders", {{"text", file.dump()}, {"apply", true}}).dump(), R"({"added":1,"skipped":2})");
    // The clock now stands a day after this instant, and the listing still gives it as the next
    // occurrence. The restored reminder comes third because it was inserted last.
    EXPECT_EQ(ok("list_reminders")[2]["next_occurrence"], "2026-05-09T08:00:00+00:00");
}

// A backup holds every reminder with its style, zone, timeout and switch; read back into an empty database it gives
// the same list; read into the same one, every reminder is a duplicate (same name, schedule and zone) and is skipped;
// the same name and schedule in another zone is another reminder.
TEST_F(ReminderCommands, ExportedRemindersImportAsTheyWereAndDuplicatesAreSkipped) {
    // Nearly every member differs from its default, so one that is lost in the export or the
    // import shows up as a difference when the two lists are compared.
    Json berlin = reminder(Json{{"edges", {"left", "right"}},
                                {"size_px", 90},
                                {"color", "#112233"},
                                {"opacity", 0.4},
                                {"pulse", true},
                                {"pulse_period_ms", 1200},
                                {"completion_effect", "ripple"},
                                {"name_position", "ribbon"},
                                {"name_color", "#ffffff"}});
    berlin["name"] = "Stand up";
    berlin["cron_expr"] = "0 9 * * 1-5";
    berlin["time_zone"] = "Europe/Berlin";
    berlin["timeout_seconds"] = 60;
    berlin["play_sound"] = true;
    berlin["send_notification"] = true;
    ok("create_reminder", {{"new", berlin}});
    ok("create_reminder", {{"new", reminder()}});
    ok("toggle_reminder", {{"id", 2}, {"enabled", false}});
    // Kept as the reference for the comparison after the import. It is taken after reminder 2 was
    // switched off, so that the switch is covered as well.
    auto listed = ok("list_reminders");
    Json file = ok("export_reminders");
    EXPECT_EQ(file["format"], "tirvel-reminders");
    EXPECT_EQ(file["version"], 1);
    EXPECT_EQ(file["reminders"].size(), 2u);
    EXPECT_EQ(file["reminders"][0]["glow_style"]["edges"], Json({"left", "right"}));
    EXPECT_EQ(file["reminders"][0]["play_sound"], true);
    EXPECT_FALSE(file["reminders"][1].contains("send_notification")) << "written only when on";
    std::string text = file.dump();
    // Called only to empty the channel: the two creations and the toggle must not count in the
    // check further down.
    signals();

    // With `apply` false the command only tells what it would do: the names it would add and the
    // number it would skip. With `apply` true, `added` is a number and no longer a list.
    EXPECT_EQ(ok("import_reminders", {{"text", text}, {"apply", false}}).dump(), R"({"added":[],"skipped":2})");
    ok("delete_reminder", {{"id", 1}});
    EXPECT_EQ(ok("import_reminders", {{"text", text}, {"apply", false}}).dump(),
              R"({"added":["Stand up"],"skipped":1})");
    EXPECT_EQ(ok("list_reminders").size(), 1u) << "asking changes nothing";
    EXPECT_EQ(ok("import_reminders", {{"text", text}, {"apply", true}}).dump(), R"({"added":1,"skipped":1})");
    // An import sends one signal, and the two calls that only asked sent none.
    EXPECT_EQ(signals(), 2) << "the delete and the import";

    // Takes out what a newly inserted row gets for itself, namely ids and times. Everything else
    // has to match exactly, inside the style as well.
    auto strip = [](Json rows) {
        for (auto& r : rows) {
            for (auto key : {"id", "glow_style_id", "created_at", "updated_at"}) r.erase(key);
            r["glow_style"].erase("id");
        }
        return rows;
    };
    auto again = ok("list_reminders");
    std::swap(again[0], again[1]);  // the imported one is now the newer
    EXPECT_EQ(strip(again).dump(), strip(listed).dump());

    // Only the zone differs from the stored reminder, and that is enough to make it another one;
    // the unchanged second record is still skipped.
    Json in_utc = file;
    in_utc["reminders"][0]["time_zone"] = nullptr;  // "Stand up" at 09:00 UTC, not in Berlin
    EXPECT_EQ(ok("import_reminders", {{"text", in_utc.dump()}, {"apply", false}}).dump(),
              R"({"added":["Stand up"],"skipped":1})");

    // A file that holds the same reminder twice adds it once, the first time.
    testing::exec(*state_.db, "DELETE FROM reminders");
    Json twice = file;
    twice["reminders"].push_back(file["reminders"][0]);
    EXPECT_EQ(ok("import_reminders", {{"text", twice.dump()}, {"apply", false}}).dump(),
              R"({"added":["Stand up","Stretch"],"skipped":1})");
    // The copy at the end of the file is compared with the records before it in the same file and
    // not only with the database, which is empty here: two are added and one is skipped.
    EXPECT_EQ(ok("import_reminders", {{"text", twice.dump()}, {"apply", true}}).dump(), R"({"added":2,"skipped":1})");
    EXPECT_EQ(ok("list_reminders").size(), 2u);
}

// An import is all or nothing: a write that fails part-way leaves none of the file's reminders and says so.
TEST_F(ReminderCommands, AnImportWhoseWriteFailsPartWayAddsNothing) {
    Json second = reminder();
    second["name"] = "Second";
    Json third = reminder();
    third["name"] = "Third";
    Json file = {{"format", "tirvel-reminders"}, {"version", 1}, {"reminders", {reminder(), second, third}}};
    // The trigger lets the first two reminders in and stops the third, so there is something to
    // take back. In SQLite, ABORT undoes only the failing statement and keeps earlier ones of the
    // same transaction, so an empty list afterwards shows that the import rolled back the rest
    // itself.
    testing::exec(*state_.db,
                  "CREATE TRIGGER refuse BEFORE INSERT ON reminders WHEN NEW.name = 'Third' "
                  "BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END");
    Reply r = call("import_reminders", {{"text", file.dump()}, {"apply", true}});
    EXPECT_EQ(r.kind, Reply::Kind::error) << r.value.dump();
    EXPECT_THAT(r.value.value("message", ""), ::testing::HasSubstr("disk I/O error"));
    EXPECT_EQ(ok("list_reminders"), Json::array());
    // The styles written for the first two reminders have to go with them, or they would stay
    // behind with no reminder using them.
    EXPECT_EQ(testing::query(*state_.db, "SELECT COUNT(*) FROM glow_styles"), "1") << "only the seeded style";
    EXPECT_EQ(signals(), 0);

    testing::exec(*state_.db, "DROP TRIGGER refuse");
    // The same file goes through once the trigger is gone, which also shows that the failed
    // attempt left no transaction open on the connection.
    EXPECT_EQ(ok("import_reminders", {{"text", file.dump()}, {"apply", true}}).dump(), R"({"added":3,"skipped":0})");
}

// A file that cannot be read whole is refused whole, with what is wrong and where; nothing is added.
TEST_F(ReminderCommands, MalformedBackupsAreRefusedWithTheirReasonAndAddNothing) {
    // Wraps the records in a valid envelope, so that the only fault in a case is the one it is
    // about. The version can be given as any JSON, for instance as the text "1", which is refused
    // even though it looks right.
    auto file = [](Json reminders, Json version = 1) {
        return Json{{"format", "tirvel-reminders"}, {"version", version}, {"reminders", std::move(reminders)}}.dump();
    };
    Json good = reminder();
    Json bad_cron = reminder();
    bad_cron["cron_expr"] = "61 * * * *";
    Json bad_zone = reminder();
    bad_zone["time_zone"] = "Nowhere/Town";
    Json bad_enabled = reminder();
    bad_enabled["enabled"] = "yes";
    Json bad_style = reminder(Json{{"edges", {"top"}}, {"size_px", 80}, {"color", "red"}, {"opacity", 0.5}});
    Json no_name = reminder();
    no_name.erase("name");
    // The envelope is judged first: format, then version, then the list. Faults inside the list
    // are reported with the position counted from 1, so a bad record after one good one is
    // "reminder 2". A missing member uses the wording for malformed arguments, but it arrives as
    // an error of the command and not as a rejection.
    const std::pair<std::string, std::string> cases[] = {
        {"not json at all", "this is not a file of Tirvel reminders"},
        {"[]", "this is not a file of Tirvel reminders"},
        {R"({"format":"something-else","version":1,"reminders":[]})", "this is not a file of Tirvel reminders"},
        {R"({"format":"tirvel-reminders","reminders":[]})", "the file has no valid format version"},
        {file(Json::array(), "1"), "the file has no valid format version"},
        {file(Json::array(), 2),
         "the file was written by a newer Tirvel (format version 2); this version reads format version 1"},
        {R"({"format":"tirvel-reminders","version":1,"reminders":{}})", "the file has no list of reminders"},
        {file({good, bad_cron}), "reminder 2: invalid cron: Component error: Number out of bounds."},
        {file({good, good, bad_zone}), "reminder 3: invalid time_zone: unknown time zone: Nowhere/Town"},
        {file({bad_enabled}), "reminder 1: invalid enabled: \"yes\" (true or false)"},
        {file({bad_style}), "reminder 1: invalid color: \"red\" (#RRGGBB)"},
        {file({no_name}), "reminder 1: invalid args `name` for command `import_reminders`: missing required key name"},
    };
    for (const auto& [text, message] : cases) {
        // A file is checked in the same way whether it is only asked about or applied, so the
        // reason for a refusal is known before anything is written.
        for (bool apply : {false, true}) {
            EXPECT_EQ(call("import_reminders", {{"text", text}, {"apply", apply}}).value.dump(),
                      Json({{"kind", "error"}, {"message", message}}).dump())
                << text;
        }
    }
    EXPECT_EQ(ok("list_reminders"), Json::array());
    EXPECT_EQ(signals(), 0);
    EXPECT_EQ(call("import_reminders", {{"text", file({good})}}).kind, Reply::Kind::rejected) << "apply is required";
}

TEST_F(ReminderCommands, DeletingAReminderKeepsAStyleThatIsStillInUse) {
    ok("create_reminder", {{"new", reminder()}});
    ok("create_reminder", {{"new", reminder()}});
    // From here on no reminder uses style 3, which was made for the second one.
    testing::exec(*state_.db, "UPDATE reminders SET glow_style_id = 2");  // both share style 2
    ok("delete_reminder", {{"id", 1}});
    // Reminder 2 still uses style 2, so deleting reminder 1 must keep it. Once reminder 2 goes as
    // well, only its own style 2 is removed: style 3, in use by nobody, is not swept up, and the
    // seeded style 1 stays.
    EXPECT_EQ(testing::query(*state_.db, "SELECT group_concat(id) FROM glow_styles"), "1,2,3");
    ok("delete_reminder", {{"id", 2}});
    EXPECT_EQ(testing::query(*state_.db, "SELECT group_concat(id) FROM glow_styles"), "1,3");
}

TEST_F(ReminderCommands, EveryValueIsCheckedOnCreateUpdateAndPreviewInOrder) {
    struct Case {
        std::string member;  // in the reminder ("name", "timeout_seconds") or in its style
        Json value;
        std::string error;  // empty: accepted
    };
    const std::string style = "InvalidGlowStyle";
    // Expected errors are written as "kind|message" and split at the first bar: "error" for the
    // reminder's own members, InvalidGlowStyle for those of its style. Ranges are tried at the
    // last accepted value and the first refused one, such as size_px 0, 1, 2000 and 2001. The name
    // with a NUL in it gives its length of 3, because the plain literal would end at the NUL. The
    // large timeout is beyond 32 bits and must come back in the message unshortened.
    const Case cases[] = {
        {"name", "", "error|invalid name: it must not be blank"},
        {"name", " \t\n ", "error|invalid name: it must not be blank"},
        {"name", std::string(201, 'x'), "error|invalid name: 201 characters (at most 200)"},
        {"name", std::string(200, 'x'), ""},
        {"name", "Stretch\u00e9\u00e9", ""},
        {"name", std::string("a\0b", 3), "error|invalid name: it must not contain control characters"},
        {"name", "a\u0085b", "error|invalid name: it must not contain control characters"},
        {"timeout_seconds", -5, "error|invalid timeout_seconds: -5 (null, or 1 to 86400 seconds)"},
        {"timeout_seconds", 0, "error|invalid timeout_seconds: 0 (null, or 1 to 86400 seconds)"},
        {"timeout_seconds", 9200000000, "error|invalid timeout_seconds: 9200000000 (null, or 1 to 86400 seconds)"},
        {"timeout_seconds", 1, ""},
        {"timeout_seconds", 86400, ""},
        {"timeout_seconds", 86401, "error|invalid timeout_seconds: 86401 (null, or 1 to 86400 seconds)"},
        {"timeout_seconds", nullptr, ""},
        {"edges", Json::array(),
         style + "|invalid edges: [] (one or more of top, right, bottom, left, each at most once)"},
        {"edges",
         {"diagonal"},
         style + "|invalid edges: [\"diagonal\"] (one or more of top, right, bottom, left, each at most once)"},
        {"edges",
         {"top", "top"},
         style + "|invalid edges: [\"top\",\"top\"] (one or more of top, right, bottom, left, each at most once)"},
        {"edges", {"left", "right", "top", "bottom"}, ""},
        {"size_px", -100, style + "|invalid size_px: -100 (1 to 2000 pixels)"},
        {"size_px", 0, style + "|invalid size_px: 0 (1 to 2000 pixels)"},
        {"size_px", 1, ""},
        {"size_px", 2000, ""},
        {"size_px", 2001, style + "|invalid size_px: 2001 (1 to 2000 pixels)"},
        {"color", "not a colour", style + "|invalid color: \"not a colour\" (#RRGGBB)"},
        {"color", "#12345g", style + "|invalid color: \"#12345g\" (#RRGGBB)"},
        {"color", "#AbCdEf", ""},
        {"opacity", 1e308, style + "|invalid opacity: 1e+308 (0 to 1)"},
        {"opacity", -1, style + "|invalid opacity: -1.0 (0 to 1)"},
        {"opacity", 0, ""},
        {"opacity", 1, ""},
        {"opacity", 1.001, style + "|invalid opacity: 1.001 (0 to 1)"},
        {"pulse_period_ms", 0, style + "|invalid pulse_period_ms: 0 (null, or 100 to 60000 ms)"},
        {"pulse_period_ms", 99, style + "|invalid pulse_period_ms: 99 (null, or 100 to 60000 ms)"},
        {"pulse_period_ms", 100, ""},
        {"pulse_period_ms", 60000, ""},
        {"pulse_period_ms", 60001, style + "|invalid pulse_period_ms: 60001 (null, or 100 to 60000 ms)"},
        {"completion_effect", "boom",
         style + "|invalid completion_effect: \"boom\" (none, flash, ripple, slide, dissolve or sparkle)"},
        {"fade_in_ms", -1, style + "|invalid fade_in_ms: -1 (0 to 60000 ms)"},
        {"fade_out_ms", 60001, style + "|invalid fade_out_ms: 60001 (0 to 60000 ms)"},
        {"fade_in_ms", 0, ""},
        {"fade_in_ms", 60000, ""},
        {"fade_in_ms", 60001, style + "|invalid fade_in_ms: 60001 (0 to 60000 ms)"},
        {"fade_out_ms", -1, style + "|invalid fade_out_ms: -1 (0 to 60000 ms)"},
        {"fade_out_ms", 0, ""},
        {"name_color", "white", style + "|invalid name_color: \"white\" (null or #RRGGBB)"},
        {"name_color", nullptr, ""},
    };
    // The updates in the loop need an existing row with id 1. Its signal is taken out at once, so
    // that every round starts with an empty channel.
    ok("create_reminder", {{"new", reminder()}});
    EXPECT_EQ(signals(), 1);
    for (const auto& c : cases) {
        Json created = reminder();
        // Decides where the member goes: `name` and `timeout_seconds` sit in the record itself,
        // all the others in its style.
        bool own = c.member == "name" || c.member == "timeout_seconds";
        (own ? created : created["glow_style"])[c.member] = c.value;
        Json updated = created;
        updated["id"] = 1;
        updated["enabled"] = true;
        Json previewed = {{"style", created["glow_style"]}, {"name", nullptr}};
        for (auto [command, args] :
             {std::pair{"create_reminder", Json{{"new", created}}},
              std::pair{"update_reminder", Json{{"update", updated}}}, std::pair{"preview_glow_style", previewed}}) {
            // A preview is given only the style, so a fault in the reminder's own members could
            // not show up in it.
            if (own && std::string_view(command) == "preview_glow_style") continue;
            Reply r = call(command, args);
            if (c.error.empty()) {
                EXPECT_EQ(r.kind, Reply::Kind::ok)
                    << command << " " << c.member << "=" << c.value << ": " << r.value.dump();
                continue;
            }
            auto bar = c.error.find('|');
            EXPECT_EQ(r.value.dump(),
                      Json({{"kind", c.error.substr(0, bar)}, {"message", c.error.substr(bar + 1)}}).dump())
                << command << " " << c.member;
        }
        // An accepted value gives two signals, one for the creation and one for the update; a
        // preview gives none. The count also empties the channel for the next case.
        EXPECT_EQ(signals(), c.error.empty() ? 2 : 0)
            << c.member << ": a refused call changes nothing, signals nothing";
    }
    // The cron check still comes first, then name_position, then the new checks.
    Json both = reminder(Json{{"edges", Json::array()},
                              {"size_px", 80},
                              {"color", "#123456"},
                              {"opacity", 0.5},
                              {"name_position", "bottom"}});
    // The record now has three faults: a bad name_position, a blank name and no edges. They are
    // mended one at a time to show the order, and the blank name is reported while the edges are
    // still empty, so the name comes before the rest of the style.
    both["name"] = "";
    EXPECT_EQ(call("create_reminder", {{"new", both}}).value["message"], "invalid name_position: bottom");
    both["glow_style"]["name_position"] = "off";
    EXPECT_EQ(call("create_reminder", {{"new", both}}).value["message"], "invalid name: it must not be blank");
    // The cron is broken last, while the blank name and the empty edges are still there, and its
    // error takes over at once.
    both["cron_expr"] = "* * * * ,";
    EXPECT_EQ(call("create_reminder", {{"new", both}}).value["message"],
              "invalid cron: Component error: Invalid number.");
}

TEST_F(ReminderCommands, MalformedRecordsAreRejectedBeforeAnyDatabaseWork) {
    EXPECT_EQ(call("create_reminder").value,
              "invalid args `new` for command `create_reminder`: missing required key new");
    Json no_cron = reminder();
    no_cron.erase("cron_expr");
    EXPECT_EQ(call("create_reminder", {{"new", no_cron}}).value,
              "invalid args `cron_expr` for command `create_reminder`: missing required key cron_expr");
    Json bad_timeout = reminder();
    // Text that reads as a number is still text; it is refused by its type and not converted.
    bad_timeout["timeout_seconds"] = "10";
    EXPECT_EQ(
        call("create_reminder", {{"new", bad_timeout}}).value,
        "invalid args `timeout_seconds` for command `create_reminder`: expected an integer or null, found \"10\"");
    EXPECT_EQ(call("update_reminder", {{"update", reminder()}}).value,
              "invalid args `id` for command `update_reminder`: missing required key id");
    // Four malformed calls and not one signal.
    EXPECT_EQ(signals(), 0);
}

TEST_F(Commands, AutostartRoundTripsWithoutTouchingTheStoredSetting) {
    EXPECT_EQ(ok("get_autostart"), false);
    EXPECT_EQ(ok("set_autostart", {{"enabled", true}}), nullptr);
    EXPECT_EQ(ok("get_autostart"), true);
    EXPECT_EQ(ok("set_autostart", {{"enabled", false}}), nullptr);
    EXPECT_EQ(ok("get_autostart"), false);
    // The setting keeps its initial false through both changes. The command acts on the
    // registration with the system, and the setting of the same name is stored apart from it.
    EXPECT_EQ(ok("get_setting", {{"key", "autostart"}}), false) << "the stored setting is not the registration";

    autostart_.broken = true;
    // Reading and writing treat a broken registration differently: reading falls back to false,
    // while setting it reports the failure, with what was being tried at the front.
    EXPECT_EQ(ok("get_autostart"), false) << "an unreadable registration counts as none";
    EXPECT_EQ(call("set_autostart", {{"enabled", true}}).value.dump(),
              R"({"kind":"error","message":"enable autostart: registry unavailable"})");
    EXPECT_EQ(call("set_autostart", {{"enabled", false}}).value.dump(),
              R"({"kind":"error","message":"disable autostart: registry unavailable"})");
    // The registration is still broken at this point, but the wrong type is found first, so the
    // reply is about the argument.
    EXPECT_EQ(call("set_autostart", {{"enabled", "yes"}}).value,
              "invalid args `enabled` for command `set_autostart`: expected a boolean, found \"yes\"");
}

TEST_F(Commands, OpenUrlHandsOnlyParsedHttpAddressesToTheLauncher) {
    EXPECT_EQ(ok("open_url", {{"url", "HTTPS://Example.COM"}}), nullptr);
    EXPECT_EQ(ok("open_url", {{"url", " https:example.com/a b?c d#e f"}}), nullptr);
    // The launcher gets the parsed address written out again and not the typed text. Scheme and
    // host are in lower case, a bare host gains its "/", the leading space is gone, the slashes
    // missing after "https:" are filled in, and spaces become %20.
    EXPECT_EQ(launcher_.opened,
              (std::vector<std::string>{"https://example.com/", "https://example.com/a%20b?c%20d#e%20f"}));
    const std::pair<std::string, std::string> refused[] = {
        {"mailto:someone@example.com", R"({"kind":"InvalidUrl","message":"unsupported scheme: mailto"})"},
        {"javascript:alert(1)", R"({"kind":"InvalidUrl","message":"unsupported scheme: javascript"})"},
        {"not a url", R"({"kind":"InvalidUrl","message":"invalid url: relative URL without a base"})"},
        {"http://exa mple.com", R"({"kind":"InvalidUrl","message":"invalid url: invalid domain character"})"},
    };
    for (const auto& [url, error] : refused) EXPECT_EQ(call("open_url", {{"url", url}}).value.dump(), error) << url;
    // Still the two from before: none of the refused addresses got as far as the launcher.
    EXPECT_EQ(launcher_.opened.size(), 2u);

    launcher_.broken = true;
    EXPECT_EQ(call("open_url", {{"url", "https://example.com"}}).value.dump(),
              R"({"kind":"OpenFailed","message":"could not open browser: No such file or directory"})");
}

// The editor's draft is kept as the page gave it until it gives another (null when the editor closed); a draft too
// large to be one is refused and the one kept stays.
TEST_F(Commands, TheEditorsDraftIsKeptUntilReplaced) {
    EXPECT_EQ(ok("take_editor_draft"), nullptr);
    // The shape is made up of nested members on purpose; the command has to give the draft back as
    // it was and not interpret it.
    Json draft = {{"id", 3}, {"copy", {{"name", "Tea"}, {"cron_expr", "0 9 * * *"}}}, {"enabled", false}};
    EXPECT_EQ(ok("keep_editor_draft", {{"draft", draft}}), nullptr);
    EXPECT_EQ(ok("take_editor_draft"), draft);
    EXPECT_EQ(ok("take_editor_draft"), draft) << "taking it does not drop it: a second crash brings it back too";
    // 70 * 1024 is 71680 bytes of name alone, which is over the limit of 65536. It is turned away
    // as a bad argument, so the draft kept earlier is not overwritten.
    EXPECT_EQ(call("keep_editor_draft", {{"draft", {{"name", std::string(70 * 1024, 'x')}}}}).value,
              "invalid args `draft` for command `keep_editor_draft`: over 65536 bytes");
    // Leaving the argument out is not the same as giving null: the first is rejected and keeps the
    // old draft, the second clears it.
    EXPECT_EQ(call("keep_editor_draft").kind, Reply::Kind::rejected);
    EXPECT_EQ(ok("take_editor_draft"), draft);
    EXPECT_EQ(ok("keep_editor_draft", {{"draft", nullptr}}), nullptr);
    EXPECT_EQ(ok("take_editor_draft"), nullptr);
}

TEST_F(Commands, OnlySyncCommandsAnswerBeforeTheExecutorRuns) {
    // The router is called directly here, because call() would drain the executor and hide the
    // difference. list_monitors answers inside the call itself; get_setting only leaves a task in
    // the queue, and its answer comes with run_all().
    std::optional<Reply> monitors, setting;
    router_.call("list_monitors", Json::object(), [&](Reply r) { monitors = r; });
    router_.call("get_setting", Json{{"key", "theme"}}, [&](Reply r) { setting = r; });
    ASSERT_TRUE(monitors);
    EXPECT_EQ(monitors->value[0]["id"], "DP-1@1920x1080+0,0");
    EXPECT_FALSE(setting);
    executor_.run_all();
    EXPECT_TRUE(setting);
}

TEST_F(Commands, ArgumentTextTooDeepOrTooLargeIsRejectedBeforeItIsParsed) {
    auto call_text = [&](std::string_view name, const std::string& text) {
        std::optional<Reply> reply;
        router_.call_text(name, text, [&](Reply r) { reply = std::move(r); });
        executor_.run_all();
        // The fallback here is of kind ok, the reverse of the one in call(), so that a command
        // which never answers cannot pass for one of the rejections expected below.
        return reply.value_or(Reply{Reply::Kind::ok, "no answer"});
    };
    // The outer object is the first level and the arrays are the others, so nested(64) is one
    // object around 63 arrays, exactly at the limit. It needs at least 2 levels, because 1 would
    // leave "x" without a value.
    auto nested = [](int levels) {
        return "{\"x\":" + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
    };
    EXPECT_EQ(call_text("list_reminders", nested(64)).kind, Reply::Kind::ok);
    // One level too many, and far too many. The deep text is about 120,000 bytes, well below the
    // limit on size, so it is the depth that stops it. The check has to come before parsing, since
    // parsing such text could otherwise use up the stack.
    for (int levels : {65, 60'000}) {
        Reply r = call_text("list_reminders", nested(levels));
        EXPECT_EQ(r.kind, Reply::Kind::rejected) << levels;
        EXPECT_EQ(r.value, "invalid args for command list_reminders: the arguments are nested deeper than 64 levels");
    }
    // Brackets inside strings are text, not nesting.
    EXPECT_EQ(call_text("get_setting", R"({"key":")" + std::string(1000, '[') + R"("})").kind, Reply::Kind::ok);
    // The value alone is as long as the limit, and the key, quotes and braces around it add 10
    // bytes, so the whole text is just over.
    Reply large = call_text("get_setting", R"({"key":")" + std::string(CommandRouter::kMaxArgumentBytes, 'k') + "\"}");
    EXPECT_EQ(large.value, "invalid args for command get_setting: the arguments are larger than 1048576 bytes");
    EXPECT_EQ(call_text("get_setting", "not json").value,
              "invalid args for command get_setting: the arguments must be a JSON object");
}

TEST(Reply, TextReplacesBytesThatAreNotUtf8InsteadOfThrowing) {
    // The byte F6 is "ö" in Latin-1 but is not valid UTF-8 before an "r". The JSON library throws
    // on such bytes by default when it writes text, so text() has to ask for replacement: the byte
    // becomes U+FFFD, written EF BF BD, and the rest of the message stays readable.
    Reply reply{Reply::Kind::error, CommandError{"error", "cannot open /home/j\xf6rg/x"}.to_json()};
    EXPECT_EQ(reply.text(), "{\"kind\":\"error\",\"message\":\"cannot open /home/j\xEF\xBF\xBDrg/x\"}");
}

// Many writers on different rows at once, as several open pages or quick clicks make them: none is refused.
TEST(CommandsUnderLoad, ConcurrentUpdatesTogglesDismissalsAndUndosAllSucceed) {
    // Declared before the workers, so that they outlive any answer still on its way.
    std::mutex mutex;
    std::condition_variable done;
    int answered = 0;
    std::vector<std::string> failures;
    testing::TestApp app;
    testing::CommandFakes fakes;
    // Declared after the app and the fakes that its tasks use, so it is destroyed before them; the
    // router, which posts to it, goes first of all.
    ThreadPool executor(8);
    CommandRouter router(executor);
    register_all_commands(router, fakes.context(app, executor));
    constexpr int kReminders = 8;
    for (int i = 1; i <= kReminders; ++i) {
        // Every reminder gets a style of its own, found as the newest row. Sharing one would make
        // the updates write to the same style row, and the test is about writers on different
        // rows.
        testing::exec(*app.state.db, "INSERT INTO glow_styles (edges) VALUES ('[\"top\"]')");
        testing::exec(*app.state.db,
                      "INSERT INTO reminders (name, cron_expr, glow_style_id, created_at, updated_at) VALUES ('r', "
                      "'0 * * * *', (SELECT MAX(id) FROM glow_styles), 'x', 'x')");
        testing::exec(*app.state.db, "INSERT INTO firings (reminder_id, fired_at) VALUES (" + std::to_string(i) +
                                         ", '2026-05-07T09:00:00+00:00')");
        // Firing i belongs to reminder i, so the dismissals and undos further down work on eight
        // different reminders.
        ASSERT_TRUE(app.state.overlay->spawn_for_firing(i, i));
    }

    // Changed and read only on the test's own thread, so it needs no lock. It is raised before the
    // call, so it never lags behind the answers.
    int sent = 0;
    auto send = [&](std::string_view name, Json args) {
        ++sent;
        router.call(name, std::move(args), [&](Reply r) {
            // Answers arrive on the pool's threads, several at a time; the lock guards the
            // failures and the count together.
            std::lock_guard lock(mutex);
            if (r.kind != Reply::Kind::ok) failures.push_back(std::string(r.value.dump()));
            ++answered;
            done.notify_all();
        });
    };
    // 25 rounds of 8 updates, 8 toggles, a dismissal and an undo make 450 calls, sent without
    // waiting for answers. Every value stays inside its range, with size_px going from 50 to 74,
    // so a failure can only come from the calls getting in each other's way.
    for (int round = 0; round < 25; ++round) {
        for (int id = 1; id <= kReminders; ++id) {
            Json update = Json{
                {"id", id},
                {"enabled", true},
                {"name", "r" + std::to_string(round)},
                {"cron_expr", "*/5 * * * *"},
                {"glow_style", {{"edges", {"left"}}, {"size_px", 50 + round}, {"color", "#102030"}, {"opacity", 0.5}}}};
            send("update_reminder", {{"update", update}});
            send("toggle_reminder", {{"id", id}, {"enabled", round % 2 == 0}});
        }
        // With nothing to dismiss or undo the answer is null, which is still ok, so the order in
        // which these run against the other calls does not matter.
        send("dismiss_current", Json::object());
        send("undo_last_dismiss", Json::object());
    }
    // Held from the wait to the end of the test, so the failures are read under it. Being declared
    // last, it is also released first, before the pool is destroyed, and a worker still in its
    // callback can finish.
    std::unique_lock lock(mutex);
    ASSERT_TRUE(done.wait_for(lock, std::chrono::minutes(2), [&] { return answered == sent; }));
    EXPECT_THAT(failures, ::testing::IsEmpty());
}

}  // namespace
}  // namespace tirvel
