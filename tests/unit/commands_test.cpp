#include "commands/commands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>

#include "db/open.h"
#include "support/fake_shell.h"
#include "support/fake_timers.h"
#include "support/manual_clock.h"
#include "support/temp_dir.h"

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
    void SetUp() override {
        auto pool = db::open_database(dir_.path(), clock_).value();
        AppState state{pool, std::make_shared<OverlayManager>(OverlayManager::Deps{shell_, pool, clock_, timers_}),
                       std::make_shared<SchedulerChannel>(kSchedulerChannelCapacity),
                       std::make_shared<DismissHistory>()};
        register_all_commands(router_, CommandContext{state, shell_, clock_});
        state_ = state;
    }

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

    testing::TempDir dir_;
    std::shared_ptr<testing::ManualClock> clock_ =
        std::make_shared<testing::ManualClock>(parse_rfc3339("2026-05-07T09:30:00Z").value());
    testing::FakeShell shell_;
    testing::FakeTimers timers_;
    QueueExecutor executor_;
    CommandRouter router_{executor_};
    AppState state_;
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
