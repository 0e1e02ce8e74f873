#include "shortcuts/dismiss_shortcut.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commands/commands.h"
#include "db/open.h"
#include "db/settings.h"
#include "support/command_fakes.h"
#include "support/fake_timers.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"
#include "support/temp_dir.h"
#include "support/test_app.h"

namespace tirvel {
namespace {

using A = Accelerator;

TEST(Accelerators, ParseTheNamesTheSettingsPageWrites) {
    const std::pair<std::string_view, Accelerator> ok[] = {
        {"CommandOrControl+Shift+D", {A::control | A::shift, "D"}},
        {"cmdorctrl+alt+f12", {A::control | A::alt, "F12"}},
        {"Ctrl+Option+Super+Space", {A::control | A::alt | A::super, "Space"}},
        {"Meta+PAGEDOWN", {A::super, "PageDown"}},
        {"Cmd+7", {A::super, "7"}},
        {"Control+BracketLeft", {A::control, "BracketLeft"}},
        {"Shift+F24", {A::shift, "F24"}},
        {"Alt+backquote", {A::alt, "Backquote"}},
        {"Escape", {0, "Escape"}},
        {"z", {0, "Z"}},
    };
    for (const auto& [text, expected] : ok) {
        auto parsed = parse_accelerator(text);
        ASSERT_TRUE(parsed) << text << ": " << parsed.error();
        EXPECT_EQ(*parsed, expected) << text;
    }
}

TEST(Accelerators, RejectAnythingElseWithAClearReason) {
    const std::pair<std::string_view, std::string_view> bad[] = {
        {"", "the shortcut is empty"},
        {"Ctrl+Shift", "invalid shortcut \"Ctrl+Shift\": no key after the modifiers"},
        {"Ctrl++D", "invalid shortcut \"Ctrl++D\": empty part"},
        {"Ctrl+Shift+", "invalid shortcut \"Ctrl+Shift+\": empty part"},
        {"Hyper+D", "invalid shortcut \"Hyper+D\": unknown modifier \"Hyper\""},
        {"Ctrl+F25", "invalid shortcut \"Ctrl+F25\": unknown key \"F25\""},
        {"Ctrl+F0", "invalid shortcut \"Ctrl+F0\": unknown key \"F0\""},
        {"Ctrl+Plus", "invalid shortcut \"Ctrl+Plus\": unknown key \"Plus\""},
        {"Ctrl+D+E", "invalid shortcut \"Ctrl+D+E\": only one key may follow the modifiers"},
        {"Ctrl+é", "invalid shortcut \"Ctrl+é\": unknown key \"é\""},
    };
    for (const auto& [text, message] : bad) {
        auto parsed = parse_accelerator(text);
        ASSERT_FALSE(parsed) << text;
        EXPECT_EQ(parsed.error(), message);
    }
}

TEST(Accelerators, StoredTextLosesItsQuotesAndDefaults) {
    EXPECT_EQ(dismiss_shortcut_text(std::nullopt), "CommandOrControl+Shift+D");
    EXPECT_EQ(dismiss_shortcut_text("\"Ctrl+Alt+K\""), "Ctrl+Alt+K");
    EXPECT_EQ(dismiss_shortcut_text("\"\"Ctrl+Alt+K\"\""), "Ctrl+Alt+K");
    EXPECT_EQ(dismiss_shortcut_text("Ctrl+Alt+K"), "Ctrl+Alt+K");
}

class DismissShortcut : public ::testing::Test {
  protected:
    void store(const std::string& raw) {
        auto c = state_.db->acquire().value();
        ASSERT_TRUE(c->execute("UPDATE settings SET value = ?1 WHERE key = 'global_shortcut_dismiss'", raw));
    }
    Status reg() { return register_dismiss_shortcut(shortcuts_, state_, executor_, clock_); }

    testing::TestApp app_;
    std::shared_ptr<testing::ManualClock>& clock_ = app_.clock;
    testing::FakeShell& shell_ = app_.shell;
    AppState& state_ = app_.state;
    testing::CommandFakes fakes_;
    testing::FakeShortcuts& shortcuts_ = fakes_.shortcuts;
    testing::InlineExecutor executor_;
};

TEST_F(DismissShortcut, RegistersTheStoredChordAndLogsIt) {
    testing::LogCapture log;
    ASSERT_TRUE(reg());
    EXPECT_EQ(shortcuts_.registered, (Accelerator{A::control | A::shift, "D"}));
    EXPECT_THAT(log.messages(logging::Level::info),
                ::testing::Contains("registered dismiss shortcut: CommandOrControl+Shift+D"));
    {
        auto c = state_.db->acquire().value();
        ASSERT_TRUE(c->exec("DELETE FROM settings WHERE key = 'global_shortcut_dismiss'"));
    }
    shortcuts_.registered.reset();
    ASSERT_TRUE(reg());
    EXPECT_EQ(shortcuts_.registered, (Accelerator{A::control | A::shift, "D"})) << "the default without a row";
}

TEST_F(DismissShortcut, AnUnparsableTextKeepsThePreviousChordARefusedOneLeavesNone) {
    store("\"Ctrl+Alt+K\"");
    ASSERT_TRUE(reg());
    store("\"Ctrl+Banana\"");
    auto r = reg();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().what(), "invalid shortcut \"Ctrl+Banana\": unknown key \"Banana\"");
    EXPECT_EQ(shortcuts_.registered, (Accelerator{A::control | A::alt, "K"}));

    store("\"Ctrl+Alt+J\"");
    shortcuts_.refuse = true;
    EXPECT_FALSE(reg());
    EXPECT_FALSE(shortcuts_.registered);
}

TEST_F(DismissShortcut, APressDismissesTheNewestFiringButNeverAPreview) {
    ASSERT_TRUE(reg());
    ASSERT_TRUE(state_.overlay->spawn_preview(GlowStyle{}, "Preview", "draft"));
    shortcuts_.press();
    EXPECT_TRUE(state_.overlay->preview());
    {
        auto c = state_.db->acquire().value();
        ASSERT_TRUE(
            c->exec("INSERT INTO reminders (name, cron_expr, glow_style_id, created_at, updated_at) "
                    "VALUES ('r', '* * * * *', 1, 'x', 'x'); "
                    "INSERT INTO firings (reminder_id, fired_at) VALUES (1, 'x'), (1, 'x')"));
    }
    ASSERT_TRUE(state_.overlay->spawn_for_firing(1, 1));
    ASSERT_TRUE(state_.overlay->spawn_for_firing(2, 1));
    shortcuts_.press();
    EXPECT_FALSE(state_.overlay->active(2));
    EXPECT_TRUE(state_.overlay->active(1));
    auto c = state_.db->acquire().value();
    auto stmt = c->prepare("SELECT dismissal_method FROM firings WHERE id = 2").value();
    ASSERT_TRUE(stmt.step().value());
    EXPECT_EQ(stmt.text(0), "shortcut");
    EXPECT_EQ(undo_newest_dismissal(*state_.overlay, *state_.dismiss_history, *clock_).value(), 2)
        << "a shortcut dismissal can be undone";
}

TEST_F(DismissShortcut, ANewChordIsStoredOnlyOnceItRegistersAndTheStoredOneIsNeverLost) {
    CommandRouter router(executor_);
    register_all_commands(router, fakes_.context(app_, executor_));
    auto set = [&](const std::string& chord) {
        std::optional<Reply> reply;
        router.call("pause_dismiss_shortcut", Json::object(), [](Reply) {});  // as the recorder does
        router.call("set_dismiss_shortcut", Json{{"shortcut", chord}}, [&](Reply r) { reply = r; });
        return reply.value();
    };
    auto stored = [&] {
        return testing::query(*state_.db, "SELECT value FROM settings WHERE key = 'global_shortcut_dismiss'");
    };
    shortcuts_.taken_key = "K";
    const std::pair<std::string, std::string> refused[] = {
        {"Ctrl+Banana", R"(invalid shortcut "Ctrl+Banana": unknown key "Banana")"},
        {"Ctrl+Alt+K", "cannot use Ctrl+Alt+K: the shortcut is taken by another program"},
    };
    for (const auto& [chord, message] : refused) {
        Reply r = set(chord);
        EXPECT_EQ(r.value, (Json{{"kind", "error"}, {"message", message}})) << chord;
        EXPECT_EQ(stored(), "\"CommandOrControl+Shift+D\"") << chord << ": nothing stored";
        EXPECT_EQ(shortcuts_.registered, (Accelerator{A::control | A::shift, "D"})) << chord << ": the old one works";
    }
    EXPECT_EQ(set("Ctrl+Alt+J").kind, Reply::Kind::ok);
    EXPECT_EQ(stored(), "\"Ctrl+Alt+J\"");
    EXPECT_EQ(shortcuts_.registered, (Accelerator{A::control | A::alt, "J"}));
}

TEST_F(DismissShortcut, PauseAndResumeCommandsReleaseAndRegisterAgain) {
    CommandRouter router(executor_);
    register_all_commands(router, fakes_.context(app_, executor_));
    ASSERT_TRUE(reg());
    std::optional<Reply> reply;
    router.call("pause_dismiss_shortcut", Json::object(), [&](Reply r) { reply = r; });
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->kind, Reply::Kind::ok);
    EXPECT_FALSE(shortcuts_.registered);

    store("\"Shift+F5\"");
    router.call("resume_dismiss_shortcut", Json::object(), [&](Reply r) { reply = r; });
    EXPECT_EQ(reply->kind, Reply::Kind::ok);
    EXPECT_EQ(shortcuts_.registered, (Accelerator{A::shift, "F5"}));

    store("\"nope+\"");
    router.call("resume_dismiss_shortcut", Json::object(), [&](Reply r) { reply = r; });
    EXPECT_EQ(reply->value.dump(),
              R"({"kind":"error","message":"invalid shortcut \"nope+\": unknown modifier \"nope\""})");
}

}  // namespace
}  // namespace tirvel
