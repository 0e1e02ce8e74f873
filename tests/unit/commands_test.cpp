#include "commands/commands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>

#include "db/open.h"
#include "support/command_fakes.h"
#include "support/fake_timers.h"
#include "support/manual_clock.h"
#include "support/temp_dir.h"
#include "support/test_app.h"

namespace tirvel {
namespace {

// Holds posted tasks until the test runs them, so that what runs on the caller's thread can be told apart.
class QueueExecutor final : public Executor {
  public:
    void post(Task task) override { tasks_.push_back(std::move(task)); }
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

class Commands : public ::testing::Test {
  protected:
    void SetUp() override { register_all_commands(router_, fakes_.context(app_, executor_)); }

    // Calls and runs the executor; the answer.
    Reply call(std::string_view name, Json args = Json::object()) {
        std::optional<Reply> reply;
        router_.call(name, args, [&](Reply r) { reply = std::move(r); });
        executor_.run_all();
        EXPECT_TRUE(reply) << name << " never answered";
        return reply.value_or(Reply{Reply::Kind::rejected, "no answer"});
    }

    Json ok(std::string_view name, Json args = Json::object()) {
        Reply r = call(name, std::move(args));
        EXPECT_EQ(r.kind, Reply::Kind::ok) << name << ": " << r.value.dump();
        return r.value;
    }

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
        EXPECT_EQ(r.value, c.text) << c.name;
    }
}

TEST_F(Commands, SettingsRoundTripThroughCommands) {
    EXPECT_EQ(ok("get_setting", {{"key", "theme"}}), nullptr);
    EXPECT_EQ(ok("set_setting", {{"key", "theme"}, {"value", "dark"}}), nullptr);
    EXPECT_EQ(ok("get_setting", {{"key", "theme"}, {"ignored", true}}), "dark");
    EXPECT_EQ(ok("get_all_settings").dump(),
              R"([["autostart",false],["global_shortcut_dismiss","CommandOrControl+Shift+D"],["theme","dark"],)"
              R"(["undo_grace_seconds",10]])");
}

TEST_F(Commands, BodyFailuresAreCommandErrorsWithKindThenMessage) {
    Reply r = call("preview_reminder", {{"id", 99}});
    ASSERT_EQ(r.kind, Reply::Kind::error);
    EXPECT_EQ(r.value.dump(), R"({"kind":"error","message":"loading reminder 99"})");

    Json style = {
        {"edges", {"top"}}, {"size_px", 80}, {"color", "#fff"}, {"opacity", 0.5}, {"name_position", "bottom"}};
    r = call("preview_glow_style", {{"style", style}});
    ASSERT_EQ(r.kind, Reply::Kind::error);
    EXPECT_EQ(r.value.dump(), R"({"kind":"InvalidGlowStyle","message":"invalid name_position: bottom"})");
}

TEST_F(Commands, PreviewNameIsTrimmedOrPreview) {
    Json style = {
        {"edges", {"left"}}, {"size_px", 80}, {"color", "#FF0000"}, {"opacity", 1}, {"name_position", "corner-tl"}};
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
        timers_.advance(std::chrono::seconds(1));
        clock_->advance(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(shell_.windows().empty());
}

TEST_F(Commands, DismissAndUndoAnswerTheFiringOrNull) {
    EXPECT_EQ(ok("dismiss_current"), nullptr);
    EXPECT_EQ(ok("undo_last_dismiss"), nullptr);
    {
        auto c = state_.db->acquire().value();
        ASSERT_TRUE(
            c->exec("INSERT INTO reminders (name, cron_expr, glow_style_id, created_at, updated_at) "
                    "VALUES ('r', '* * * * *', 1, 'x', 'x'); "
                    "INSERT INTO firings (reminder_id, fired_at) VALUES (1, 'x')"));
    }
    ASSERT_TRUE(state_.overlay->spawn_for_firing(1, 1));
    EXPECT_EQ(ok("dismiss_current"), 1);
    EXPECT_EQ(ok("get_stats_summary").dump(),
              R"({"total_completed":1,"avg_time_to_dismiss_ms":0.0,"today_completed":1})");
    EXPECT_EQ(ok("get_stats_history", {{"days", 0}}).size(), 1u);
    EXPECT_EQ(ok("undo_last_dismiss"), 1);
}

class ReminderCommands : public Commands {
  protected:
    // Signals the scheduler received so far.
    int signals() {
        int n = 0;
        for (;;) {
            auto r = receiver_->recv_until(std::chrono::steady_clock::now());
            if (!std::holds_alternative<SchedulerSignal>(r)) return n;
            ++n;
        }
    }
    static Json reminder(Json style = Json{
                             {"edges", {"top"}}, {"size_px", 80}, {"color", "#8AB4F8"}, {"opacity", 0.5}}) {
        return Json{{"name", "Stretch"}, {"cron_expr", "*/30 * * * *"}, {"glow_style", std::move(style)}};
    }

    void SetUp() override {
        Commands::SetUp();
        receiver_.emplace(state_.scheduler_tx->subscribe());
    }

    std::optional<SchedulerChannel::Receiver> receiver_;
};

TEST_F(ReminderCommands, CreateStoresDefaultsAndAnswersOnlyTheId) {
    EXPECT_EQ(ok("list_reminders"), Json::array());
    EXPECT_EQ(ok("create_reminder", {{"new", reminder()}}).dump(), R"({"id":1})");
    EXPECT_EQ(signals(), 1);
    auto listed = ok("list_reminders");
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].dump(),
              R"({"id":1,"name":"Stretch","cron_expr":"*/30 * * * *","timeout_seconds":null,"glow_style_id":2,)"
              R"("enabled":1,"created_at":"2026-05-07T09:30:00+00:00","updated_at":"2026-05-07T09:30:00+00:00",)"
              R"("glow_style":{"id":2,"edges":"[\"top\"]","size_px":80,"color":"#8AB4F8","opacity":0.5,"pulse":0,)"
              R"("pulse_period_ms":null,"completion_effect":"none","fade_in_ms":250,"fade_out_ms":250,)"
              R"("name_position":"off","name_color":null}})");
}

TEST_F(ReminderCommands, ValidationComesFirstCronBeforeNamePositionAndChangesNothing) {
    struct Case {
        std::string cron;
        std::string position;
        std::string error;
    };
    const Case cases[] = {
        {"0 0 * * * *", "off",
         R"({"kind":"error","message":"invalid cron: Invalid pattern: Pattern must consist of five fields, seconds are not allowed by configuration."})"},
        {"* * * * *", "bottom", R"({"kind":"InvalidGlowStyle","message":"invalid name_position: bottom"})"},
        {"", "bottom", R"({"kind":"error","message":"invalid cron: CronPattern cannot be an empty string."})"},
    };
    for (const auto& c : cases) {
        Json r = reminder(Json{
            {"edges", {"top"}}, {"size_px", 80}, {"color", "#fff"}, {"opacity", 1}, {"name_position", c.position}});
        r["cron_expr"] = c.cron;
        Reply reply = call("create_reminder", {{"new", r}});
        EXPECT_EQ(reply.kind, Reply::Kind::error);
        EXPECT_EQ(reply.value.dump(), c.error);
    }
    EXPECT_EQ(ok("list_reminders"), Json::array());
    EXPECT_EQ(ok("list_glow_styles").size(), 1u) << "only the default style";
    EXPECT_EQ(signals(), 0);
}

TEST_F(ReminderCommands, EdgesAreListedBackAsJsonText) {
    ok("create_reminder",
       {{"new", reminder(Json{{"edges", {"left", "right"}}, {"size_px", 1}, {"color", "x"}, {"opacity", 0}})}});
    EXPECT_EQ(ok("list_reminders")[0]["glow_style"]["edges"], R"(["left","right"])");
}

TEST_F(ReminderCommands, ToggleUpdateAndDeleteFollowTheirRules) {
    ok("create_reminder", {{"new", reminder()}});
    clock_->advance(std::chrono::seconds(90));
    EXPECT_EQ(ok("toggle_reminder", {{"id", 1}, {"enabled", false}}), nullptr);
    auto listed = ok("list_reminders")[0];
    EXPECT_EQ(listed["enabled"], 0);
    EXPECT_EQ(listed["updated_at"], "2026-05-07T09:31:30+00:00");
    EXPECT_EQ(listed["created_at"], "2026-05-07T09:30:00+00:00");

    Json update = reminder(Json{{"edges", {"bottom"}},
                                {"size_px", 10},
                                {"color", "#000"},
                                {"opacity", 1},
                                {"pulse", true},
                                {"name_position", "ribbon"},
                                {"name_color", "#fff"}});
    update["id"] = 1;
    update["enabled"] = true;
    update["timeout_seconds"] = 30;
    EXPECT_EQ(ok("update_reminder", {{"update", update}}), nullptr);
    listed = ok("list_reminders")[0];
    EXPECT_EQ(listed["enabled"], 1);
    EXPECT_EQ(listed["timeout_seconds"], 30);
    EXPECT_EQ(listed["glow_style"]["pulse"], 1);
    EXPECT_EQ(listed["glow_style"]["name_color"], "#fff");
    EXPECT_EQ(listed["glow_style_id"], 2) << "the style is rewritten in place";

    update["id"] = 42;
    Reply missing = call("update_reminder", {{"update", update}});
    EXPECT_EQ(missing.value.dump(),
              R"({"kind":"error","message":"no rows returned by a query that expected to return at least one row"})");
    EXPECT_EQ(signals(), 3) << "create, toggle and update; not the failed update";

    EXPECT_EQ(ok("toggle_reminder", {{"id", 42}, {"enabled", true}}), nullptr);
    EXPECT_EQ(ok("delete_reminder", {{"id", 42}}), nullptr);
    EXPECT_EQ(ok("delete_reminder", {{"id", 1}}), nullptr);
    EXPECT_EQ(signals(), 3);
    EXPECT_EQ(ok("list_reminders"), Json::array());
    auto styles = ok("list_glow_styles");
    ASSERT_EQ(styles.size(), 2u) << "the deleted reminder's style stays";
    EXPECT_EQ(styles[1]["edges"], R"(["bottom"])");
}

TEST_F(ReminderCommands, MalformedRecordsAreRejectedBeforeAnyDatabaseWork) {
    EXPECT_EQ(call("create_reminder").value,
              "invalid args `new` for command `create_reminder`: missing required key new");
    Json no_cron = reminder();
    no_cron.erase("cron_expr");
    EXPECT_EQ(call("create_reminder", {{"new", no_cron}}).value,
              "invalid args `cron_expr` for command `create_reminder`: missing required key cron_expr");
    Json bad_timeout = reminder();
    bad_timeout["timeout_seconds"] = "10";
    EXPECT_EQ(
        call("create_reminder", {{"new", bad_timeout}}).value,
        "invalid args `timeout_seconds` for command `create_reminder`: expected an integer or null, found \"10\"");
    EXPECT_EQ(call("update_reminder", {{"update", reminder()}}).value,
              "invalid args `id` for command `update_reminder`: missing required key id");
    EXPECT_EQ(signals(), 0);
}

TEST_F(Commands, AutostartRoundTripsWithoutTouchingTheStoredSetting) {
    EXPECT_EQ(ok("get_autostart"), false);
    EXPECT_EQ(ok("set_autostart", {{"enabled", true}}), nullptr);
    EXPECT_EQ(ok("get_autostart"), true);
    EXPECT_EQ(ok("set_autostart", {{"enabled", false}}), nullptr);
    EXPECT_EQ(ok("get_autostart"), false);
    EXPECT_EQ(ok("get_setting", {{"key", "autostart"}}), false) << "the stored setting is not the registration";

    autostart_.broken = true;
    EXPECT_EQ(ok("get_autostart"), false) << "an unreadable registration counts as none";
    EXPECT_EQ(call("set_autostart", {{"enabled", true}}).value.dump(),
              R"({"kind":"error","message":"enable autostart: registry unavailable"})");
    EXPECT_EQ(call("set_autostart", {{"enabled", false}}).value.dump(),
              R"({"kind":"error","message":"disable autostart: registry unavailable"})");
    EXPECT_EQ(call("set_autostart", {{"enabled", "yes"}}).value,
              "invalid args `enabled` for command `set_autostart`: expected a boolean, found \"yes\"");
}

TEST_F(Commands, OpenUrlHandsOnlyParsedHttpAddressesToTheLauncher) {
    EXPECT_EQ(ok("open_url", {{"url", "HTTPS://Example.COM"}}), nullptr);
    EXPECT_EQ(ok("open_url", {{"url", " https:example.com/a b?c d#e f"}}), nullptr);
    EXPECT_EQ(launcher_.opened,
              (std::vector<std::string>{"https://example.com/", "https://example.com/a%20b?c%20d#e%20f"}));
    const std::pair<std::string, std::string> refused[] = {
        {"mailto:someone@example.com", R"({"kind":"InvalidUrl","message":"unsupported scheme: mailto"})"},
        {"javascript:alert(1)", R"({"kind":"InvalidUrl","message":"unsupported scheme: javascript"})"},
        {"not a url", R"({"kind":"InvalidUrl","message":"invalid url: relative URL without a base"})"},
        {"http://exa mple.com", R"({"kind":"InvalidUrl","message":"invalid url: invalid domain character"})"},
    };
    for (const auto& [url, error] : refused) EXPECT_EQ(call("open_url", {{"url", url}}).value.dump(), error) << url;
    EXPECT_EQ(launcher_.opened.size(), 2u);

    launcher_.broken = true;
    EXPECT_EQ(call("open_url", {{"url", "https://example.com"}}).value.dump(),
              R"({"kind":"OpenFailed","message":"could not open browser: No such file or directory"})");
}

TEST_F(Commands, OnlySyncCommandsAnswerBeforeTheExecutorRuns) {
    std::optional<Reply> monitors, setting;
    router_.call("list_monitors", Json::object(), [&](Reply r) { monitors = r; });
    router_.call("get_setting", Json{{"key", "theme"}}, [&](Reply r) { setting = r; });
    ASSERT_TRUE(monitors);
    EXPECT_EQ(monitors->value[0]["id"], "DP-1@1920x1080+0,0");
    EXPECT_FALSE(setting);
    executor_.run_all();
    EXPECT_TRUE(setting);
}

}  // namespace
}  // namespace tirvel
