/*
 * Checks the path of a key chord from text to a working registration: parsing, the trigger text
 * for the desktop portal, the form kept in the settings table, and registration for the dismiss
 * and snooze actions. The first tests call pure functions; the later ones share a fixture whose
 * database holds the stored chords and whose fake shortcut objects record what is registered.
 * Chords get there either through direct registration calls, which read the settings, or through
 * router commands, which reply with a result or an error. Steps within a test build on each other,
 * since the database and the fakes keep their state until the test ends.
 */
#include "shortcuts/action_shortcut.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commands/commands.h"
#include "db/open.h"
#include "db/settings.h"
#include "support/command_fakes.h"
#include "support/fake_gsettings.h"
#include "support/fake_timers.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"
#include "support/temp_dir.h"
#include "support/test_app.h"

namespace tirvel {
namespace {

using A = Accelerator;

TEST(Accelerators, ParseTheNamesTheSettingsPageWrites) {
    // Modifiers are combined as bits and names match in any letter case, so "cmdorctrl+alt+f12"
    // gives control|alt with key "F12". The key comes back in one fixed spelling, "PAGEDOWN" as
    // "PageDown" and "z" as "Z", which lets two chords be compared by value. Cmd and Meta mean
    // super, while CommandOrControl means control. A bare key is valid and has modifier bits 0.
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
        // The failure must end the test here, because the next line dereferences the result.
        ASSERT_TRUE(parsed) << text << ": " << parsed.error();
        EXPECT_EQ(*parsed, expected) << text;
    }
}

TEST(Accelerators, RejectAnythingElseWithAClearReason) {
    // The texts are compared whole because commands pass them on to the user, with the input
    // quoted as it was typed. "Ctrl++D" splits into "Ctrl", "" and "D", so the middle part is
    // reported as empty. F24 parses in the test above while F0 and F25 fail here, which fixes both
    // ends of the function key range. The plus sign separates parts and has no key name of its
    // own.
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

TEST(Accelerators, WrittenAsTheDesktopPortalsPreferredTrigger) {
    // The portal wants its own modifier words and X keysym names for keys, hence "Page_Up",
    // "apostrophe" and "Return". Letters become lower case, so "D" is written "d", but "F4" keeps
    // its capital.
    const std::pair<std::string, std::string> cases[] = {
        {"CommandOrControl+Shift+D", "CTRL+SHIFT+d"},
        {"Alt+F4", "ALT+F4"},
        {"Super+PageUp", "LOGO+Page_Up"},
        {"Ctrl+Alt+Shift+Super+7", "CTRL+ALT+SHIFT+LOGO+7"},
        {"Ctrl+Quote", "CTRL+apostrophe"},
        {"Shift+Enter", "SHIFT+Return"},
        {"Ctrl+Backspace", "CTRL+BackSpace"},
        {"Ctrl+Space", "CTRL+space"},
    };
    for (const auto& [text, trigger] : cases) {
        auto accelerator = parse_accelerator(text);
        ASSERT_TRUE(accelerator) << text;
        EXPECT_EQ(xdg_trigger(*accelerator), trigger) << text;
    }
}

// Settings hold the chord as quoted text, so the quotes come off before parsing, even when
// doubled. A missing row yields the default, but a stored pair of quotes yields an empty text and
// not the default "x". That difference is what lets a cleared chord stay cleared.
TEST(Accelerators, StoredTextLosesItsQuotesAndDefaults) {
    EXPECT_EQ(shortcut_text(std::nullopt, "CommandOrControl+Shift+D"), "CommandOrControl+Shift+D");
    EXPECT_EQ(shortcut_text("\"Ctrl+Alt+K\"", ""), "Ctrl+Alt+K");
    EXPECT_EQ(shortcut_text("\"\"Ctrl+Alt+K\"\"", ""), "Ctrl+Alt+K");
    EXPECT_EQ(shortcut_text("Ctrl+Alt+K", ""), "Ctrl+Alt+K");
    EXPECT_EQ(shortcut_text("\"\"", "x"), "");
}

// Holds one test application with its database and overlay, plus a fake for each of the two
// chords. The reference members point into app_ and fakes_, so those two must stay declared ahead
// of the references to them: members are initialized in declaration order.
class ActionShortcut : public ::testing::Test {
  protected:
    // Writes the raw column text, so callers include the inner quotes themselves. An UPDATE
    // changes nothing when the row is absent, so this works only while the dismiss row exists, as
    // it does in a fresh test database. The assertion leaves this helper on failure, not the
    // calling test.
    void store(const std::string& raw) {
        auto c = state_.db->acquire().value();
        ASSERT_TRUE(c->execute("UPDATE settings SET value = ?1 WHERE key = 'global_shortcut_dismiss'", raw));
    }
    Status reg(ShortcutAction action = ShortcutAction::dismiss) {
        return register_action_shortcut({shortcuts_, fakes_.snooze_shortcuts}, action, state_, executor_, clock_);
    }

    testing::TestApp app_;
    std::shared_ptr<testing::ManualClock>& clock_ = app_.clock;
    testing::FakeShell& shell_ = app_.shell;
    AppState& state_ = app_.state;
    testing::CommandFakes fakes_;
    testing::FakeShortcuts& shortcuts_ = fakes_.shortcuts;
    testing::InlineExecutor executor_;
};

TEST_F(ActionShortcut, RegistersTheStoredChordAndLogsIt) {
    testing::LogCapture log;
    ASSERT_TRUE(reg());
    EXPECT_EQ(shortcuts_.registered, (Accelerator{A::control | A::shift, "D"}));
    EXPECT_THAT(log.messages(logging::Level::info),
                ::testing::Contains("registered dismiss shortcut: CommandOrControl+Shift+D"));
    {
        // The inner scope gives the connection back before reg() reads the settings again.
        auto c = state_.db->acquire().value();
        ASSERT_TRUE(c->exec("DELETE FROM settings WHERE key = 'global_shortcut_dismiss'"));
    }
    // Without this reset the comparison below would pass on the chord left from the first
    // registration, even if the default were never used.
    shortcuts_.registered.reset();
    ASSERT_TRUE(reg());
    EXPECT_EQ(shortcuts_.registered, (Accelerator{A::control | A::shift, "D"})) << "the default without a row";
}

TEST_F(ActionShortcut, AnUnparsableTextKeepsThePreviousChordARefusedOneLeavesNone) {
    store("\"Ctrl+Alt+K\"");
    ASSERT_TRUE(reg());
    store("\"Ctrl+Banana\"");
    // Parsing comes before the old chord is let go, so a text that cannot be read leaves
    // Ctrl+Alt+K registered.
    auto r = reg();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().what(), "invalid shortcut \"Ctrl+Banana\": unknown key \"Banana\"");
    EXPECT_EQ(shortcuts_.registered, (Accelerator{A::control | A::alt, "K"}));

    store("\"Ctrl+Alt+J\"");
    // Here the text parses, so the old chord has already been released by the time the fake
    // refuses the new one. Nothing is registered afterwards, unlike in the parse failure above.
    shortcuts_.refuse = true;
    EXPECT_FALSE(reg());
    EXPECT_FALSE(shortcuts_.registered);
}

TEST_F(ActionShortcut, AtStartAChordTakenForAMomentIsTriedAgainButOtherFailuresAreNot) {
    auto at_start = [&](int attempts) {
        return register_action_shortcut_at_start({shortcuts_, fakes_.snooze_shortcuts}, ShortcutAction::dismiss, state_,
                                                 executor_, clock_, attempts, std::chrono::milliseconds(1));
    };
    struct Case {
        const char* name;
        int refusals;
        int attempts;
        bool registered;
        int tried;
    };
    // The number of tries is the refusals plus one, capped at the allowed attempts: 0 refusals
    // take 1 try, 3 take 4, and 9 stop at 5 without a registration.
    for (const Case& c : {Case{"free at once", 0, 5, true, 1}, Case{"let go by the previous copy", 3, 5, true, 4},
                          Case{"held for good", 9, 5, false, 5}}) {
        SCOPED_TRACE(c.name);
        // Each case starts with no chord and a zero count; otherwise a registration or tries from
        // the case before would be counted in this one.
        shortcuts_.unregister_all();
        shortcuts_.attempts = 0;
        shortcuts_.refusals_left = c.refusals;
        auto r = at_start(c.attempts);
        EXPECT_EQ(bool(r), c.registered);
        EXPECT_EQ(shortcuts_.registered.has_value(), c.registered);
        EXPECT_EQ(shortcuts_.attempts, c.tried);
        if (!r) {
            EXPECT_EQ(r.error().message(), kShortcutTaken);
        }
    }
    // A chord that does not parse is not tried again.
    shortcuts_.refusals_left = 0;
    shortcuts_.attempts = 0;
    store("\"Ctrl+Banana\"");
    EXPECT_FALSE(at_start(5));
    // Zero tries shows that the text is parsed before the shortcut object is asked at all, so
    // there is nothing to repeat.
    EXPECT_EQ(shortcuts_.attempts, 0);
}

TEST_F(ActionShortcut, APressDismissesTheNewestFiringButNeverAPreview) {
    ASSERT_TRUE(reg());
    ASSERT_TRUE(state_.overlay->spawn_preview(GlowStyle{}, "Preview", "draft"));
    // Only a preview is on screen at this point, so the press finds no firing to dismiss and must
    // leave the preview up.
    shortcuts_.press();
    EXPECT_TRUE(state_.overlay->preview());
    {
        auto c = state_.db->acquire().value();
        // The overlay is given firing ids 1 and 2 below, so both rows must exist for the dismissal
        // to be recorded. The first insert supplies the reminder they refer to.
        ASSERT_TRUE(
            c->exec("INSERT INTO reminders (name, cron_expr, glow_style_id, created_at, updated_at) "
                    "VALUES ('r', '* * * * *', 1, 'x', 'x'); "
                    "INSERT INTO firings (reminder_id, fired_at) VALUES (1, 'x'), (1, 'x')"));
    }
    ASSERT_TRUE(state_.overlay->spawn_for_firing(1, 1));
    ASSERT_TRUE(state_.overlay->spawn_for_firing(2, 1));
    // Firing 2 was spawned last, so this press takes it and leaves firing 1 showing. The method is
    // then read back from the database, and undoing returns the same id, 2, which shows that the
    // press also entered the dismissal history.
    shortcuts_.press();
    EXPECT_FALSE(state_.overlay->active(2));
    EXPECT_TRUE(state_.overlay->active(1));
    auto c = state_.db->acquire().value();
    auto stmt = c->prepare("SELECT dismissal_method FROM firings WHERE id = 2").value();
    ASSERT_TRUE(stmt.step().value());
    EXPECT_EQ(stmt.text(0), "shortcut");
    EXPECT_EQ(undo_newest_dismissal(*state_.overlay, *state_.dismiss_history, *clock_, *state_.db).value(), 2)
        << "a shortcut dismissal can be undone";
}

TEST_F(ActionShortcut, ANewChordIsStoredOnlyOnceItRegistersAndTheStoredOneIsNeverLost) {
    CommandRouter router(executor_);
    register_all_commands(router, fakes_.context(app_, executor_));
    // Pausing first releases the dismiss chord. If the set command then fails, finding the old
    // chord registered proves that the command put it back, not that it was left alone. The reply
    // is read straight after the call, so it has to arrive before call() returns; value() throws
    // if it has not.
    auto set = [&](const std::string& chord) {
        std::optional<Reply> reply;
        router.call("pause_dismiss_shortcut", Json::object(), [](Reply) {});  // as the recorder does
        router.call("set_dismiss_shortcut", Json{{"shortcut", chord}}, [&](Reply r) { reply = r; });
        return reply.value();
    };
    auto stored = [&] {
        return testing::query(*state_.db, "SELECT value FROM settings WHERE key = 'global_shortcut_dismiss'");
    };
    // Refuses just chords with this key, so the stored chord on D can still be registered again
    // after K is turned down.
    shortcuts_.taken_key = "K";
    const std::pair<std::string, std::string> refused[] = {
        {"Ctrl+Banana", R"(invalid shortcut "Ctrl+Banana": unknown key "Banana")"},
        {"Ctrl+Alt+K", "cannot use Ctrl+Alt+K: the shortcut is already taken by another program"},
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

TEST_F(ActionShortcut, PauseAndResumeCommandsReleaseAndRegisterAgain) {
    CommandRouter router(executor_);
    register_all_commands(router, fakes_.context(app_, executor_));
    ASSERT_TRUE(reg());
    std::optional<Reply> reply;
    router.call("pause_dismiss_shortcut", Json::object(), [&](Reply r) { reply = r; });
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->kind, Reply::Kind::ok);
    EXPECT_FALSE(shortcuts_.registered);

    // The setting changes while the chord is paused. Resuming gives Shift+F5, so it reads the
    // stored text afresh and does not bring back the chord that was released.
    store("\"Shift+F5\"");
    router.call("resume_dismiss_shortcut", Json::object(), [&](Reply r) { reply = r; });
    EXPECT_EQ(reply->kind, Reply::Kind::ok);
    EXPECT_EQ(shortcuts_.registered, (Accelerator{A::shift, "F5"}));

    // This text has two faults, an unknown modifier and an empty last part. The modifier is the
    // one reported, whereas "Ctrl+Shift+" with valid modifiers is reported for its empty part.
    store("\"nope+\"");
    router.call("resume_dismiss_shortcut", Json::object(), [&](Reply r) { reply = r; });
    EXPECT_EQ(reply->value.dump(),
              R"({"kind":"error","message":"invalid shortcut \"nope+\": unknown modifier \"nope\""})");
}

// The snooze chord: none until the user picks one, its own registration beside the dismiss chord, never the same
// key combination as the dismiss chord (one press cannot do both), cleared with "".
TEST_F(ActionShortcut, TheSnoozeChordIsOptionalSeparateAndNeverTheDismissChord) {
    CommandRouter router(executor_);
    register_all_commands(router, fakes_.context(app_, executor_));
    testing::FakeShortcuts& snooze = fakes_.snooze_shortcuts;
    auto call = [&](const std::string& name, const Json& args) {
        std::optional<Reply> reply;
        router.call(name, args, [&](Reply r) { reply = r; });
        return reply.value();
    };
    // The '-' stands for a missing row, which keeps it apart from a row holding an empty chord;
    // the latter reads as two quotes.
    auto stored = [&] {
        return testing::query(*state_.db,
                              "SELECT ifnull((SELECT value FROM settings WHERE key = 'global_shortcut_snooze'), '-')");
    };
    {
        testing::LogCapture log;
        ASSERT_TRUE(reg(ShortcutAction::snooze));
        EXPECT_FALSE(snooze.registered);
        EXPECT_THAT(log.messages(logging::Level::info), ::testing::Contains("no snooze shortcut"));
    }
    ASSERT_TRUE(reg(ShortcutAction::dismiss));

    struct Case {
        std::string command, chord, error;  // error empty: accepted
    };
    // The order matters: the third case stores Ctrl+Alt+S, and the fourth is refused because of
    // it. Clashes are found on the parsed chord, so "Ctrl+Shift+D" collides with
    // "CommandOrControl+Shift+D" although the texts differ. The message shows both spellings, the
    // new one as typed and the other as stored.
    const Case cases[] = {
        {"set_snooze_shortcut", "Ctrl+Shift+D",
         "cannot use Ctrl+Shift+D: the dismiss shortcut is CommandOrControl+Shift+D"},
        {"set_snooze_shortcut", "Ctrl+Banana", R"(invalid shortcut "Ctrl+Banana": unknown key "Banana")"},
        {"set_snooze_shortcut", "Ctrl+Alt+S", ""},
        {"set_dismiss_shortcut", "Control+Alt+S", "cannot use Control+Alt+S: the snooze shortcut is Ctrl+Alt+S"},
    };
    for (const auto& c : cases) {
        Reply r = call(c.command, Json{{"shortcut", c.chord}});
        if (c.error.empty()) {
            EXPECT_EQ(r.kind, Reply::Kind::ok) << c.chord << ": " << r.value.dump();
        } else {
            EXPECT_EQ(r.value, (Json{{"kind", "error"}, {"message", c.error}})) << c.chord;
        }
    }
    EXPECT_EQ(stored(), "\"Ctrl+Alt+S\"");
    EXPECT_EQ(snooze.registered, (Accelerator{A::control | A::alt, "S"}));
    EXPECT_EQ(shortcuts_.registered, (Accelerator{A::control | A::shift, "D"})) << "the dismiss chord kept";

    // Recording the snooze chord releases it alone; resuming registers the stored one.
    EXPECT_EQ(call("pause_snooze_shortcut", Json::object()).kind, Reply::Kind::ok);
    EXPECT_FALSE(snooze.registered);
    EXPECT_TRUE(shortcuts_.registered);
    EXPECT_EQ(call("resume_snooze_shortcut", Json::object()).kind, Reply::Kind::ok);
    EXPECT_EQ(snooze.registered, (Accelerator{A::control | A::alt, "S"}));

    // The snooze object now refuses T alone, so the command fails on the new chord and can still
    // register Ctrl+Alt+S again.
    snooze.taken_key = "T";
    EXPECT_EQ(call("set_snooze_shortcut", Json{{"shortcut", "Ctrl+Alt+T"}}).value["message"],
              "cannot use Ctrl+Alt+T: the shortcut is already taken by another program");
    EXPECT_EQ(snooze.registered, (Accelerator{A::control | A::alt, "S"})) << "the stored chord is back";

    // An empty chord is a valid choice for snooze: it is stored as two quotes and releases the
    // registration. The dismiss command treats the same input as a parse error and leaves its
    // chord in place.
    EXPECT_EQ(call("set_snooze_shortcut", Json{{"shortcut", ""}}).kind, Reply::Kind::ok);
    EXPECT_EQ(stored(), "\"\"");
    EXPECT_FALSE(snooze.registered);
    EXPECT_EQ(call("set_dismiss_shortcut", Json{{"shortcut", ""}}).value["message"], "the shortcut is empty")
        << "the dismiss chord cannot be cleared";
    EXPECT_EQ(shortcuts_.registered, (Accelerator{A::control | A::shift, "D"}));

    // The same chord stored for both (through set_setting, which checks each alone): at start-up the dismiss chord
    // works and the snooze chord is refused.
    testing::exec(*state_.db, "UPDATE settings SET value = '\"Ctrl+Shift+D\"' WHERE key = 'global_shortcut_snooze'");
    EXPECT_TRUE(reg(ShortcutAction::dismiss));
    EXPECT_EQ(shortcuts_.registered, (Accelerator{A::control | A::shift, "D"}));
    auto refused = reg(ShortcutAction::snooze);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().what(), "the dismiss shortcut is CommandOrControl+Shift+D");
    EXPECT_FALSE(snooze.registered);
}

// The settings page shows a chord as active only while it is registered; otherwise why not, and where the desktop
// does not let it be heard.
TEST_F(ActionShortcut, TheStatesSayWhetherEachChordIsActiveWhyNotAndWhereItIsNotHeard) {
    CommandRouter router(executor_);
    register_all_commands(router, fakes_.context(app_, executor_));
    testing::FakeShortcuts& snooze = fakes_.snooze_shortcuts;
    auto states = [&] {
        std::optional<Reply> reply;
        router.call("get_shortcut_states", Json::object(), [&](Reply r) { reply = r; });
        return reply.value().value;
    };
    // Builds the expected entry for one action. The note and gnome fields are null throughout this
    // test, since no GNOME settings object is set up in it.
    auto state = [](bool active, Json problem, Json limit) {
        return Json{{"active", active}, {"problem", problem}, {"limit", limit}, {"note", nullptr}, {"gnome", nullptr}};
    };
    const Json none;
    const std::string taken(kShortcutTaken);

    EXPECT_EQ(states(), (Json{{"dismiss", state(false, none, none)}, {"snooze", state(false, none, none)}}))
        << "nothing registered yet";
    ASSERT_TRUE(reg());
    ASSERT_TRUE(reg(ShortcutAction::snooze));
    // An unset snooze chord is inactive without a problem, because having none is not a failure.
    EXPECT_EQ(states(), (Json{{"dismiss", state(true, none, none)}, {"snooze", state(false, none, none)}}));

    // A new chord refused: the stored one is registered again, and active.
    shortcuts_.taken_key = "K";
    router.call("set_dismiss_shortcut", Json{{"shortcut", "Ctrl+Alt+K"}}, [](Reply) {});
    // The refusal went back in the command's own reply. The state describes the stored chord,
    // which is registered again, so no problem remains here.
    EXPECT_EQ(states()["dismiss"], state(true, none, none));

    // Refused at start (another program holds it): shown as not active, with the reason.
    shortcuts_.refuse = true;
    EXPECT_FALSE(reg());
    shortcuts_.limit_text = "heard only while an X11 window has the focus";
    EXPECT_EQ(states()["dismiss"], state(false, taken, "heard only while an X11 window has the focus"));

    // A snooze chord that clashes with the dismiss chord is refused with its reason; cleared, it is simply off.
    testing::exec(*state_.db,
                  "INSERT OR REPLACE INTO settings (key, value) VALUES ('global_shortcut_snooze', '\"Ctrl+Shift+D\"')");
    // The dismiss chord is itself not registered at this point, yet the clash is still found: the
    // check goes by the stored dismiss chord, not by what is active.
    EXPECT_FALSE(reg(ShortcutAction::snooze));
    EXPECT_EQ(states()["snooze"], state(false, "the dismiss shortcut is CommandOrControl+Shift+D", none));
    snooze.refuse = false;
    testing::exec(*state_.db, "UPDATE settings SET value = '\"\"' WHERE key = 'global_shortcut_snooze'");
    ASSERT_TRUE(reg(ShortcutAction::snooze));
    EXPECT_EQ(states()["snooze"], state(false, none, none));
}

// On GNOME, where a chord is not heard from every window, the page offers it as a shortcut of GNOME's own keyboard
// settings: written only when the user adds it, shown as GNOME holds it, following the chord, removed when asked or
// when the chord is cleared.
TEST_F(ActionShortcut, GnomeShortcutsAreOfferedWrittenOnlyWhenAskedAndFollowTheChord) {
    testing::FakeGsettings settings;
    const std::string others = "['/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/custom0/']";
    // An entry belonging to someone else. Later checks compare the whole list with this text, so
    // that adding and removing our entries is shown to leave it unchanged.
    settings.values[std::string(kGnomeKeysSchema) + " custom-keybindings"] = others;
    GnomeKeys keys(settings.runner(), "/opt/tirvel/tirvel");
    fakes_.gnome = &keys;
    CommandRouter router(executor_);
    register_all_commands(router, fakes_.context(app_, executor_));
    auto call = [&](const std::string& name, const Json& args) {
        std::optional<Reply> reply;
        router.call(name, args, [&](Reply r) { reply = r; });
        return reply.value();
    };
    auto gnome = [&](const char* action) { return call("get_shortcut_states", Json::object()).value[action]["gnome"]; };
    // Here bound means that our entry exists in GNOME's settings, and current that it matches the
    // stored chord. Binding and command are null when there is no entry, and problem says why the
    // chord cannot be bound.
    auto offer = [](bool bound, bool current, Json binding, Json command, Json problem = nullptr) {
        return Json{
            {"bound", bound}, {"current", current}, {"binding", binding}, {"command", command}, {"problem", problem}};
    };
    const Json none;
    // The fixture's reg() passes no GNOME object, so this test registers with its own set that
    // includes one.
    ActionShortcuts shortcuts{shortcuts_, fakes_.snooze_shortcuts, &keys};
    ASSERT_TRUE(register_action_shortcut(shortcuts, ShortcutAction::dismiss, state_, executor_, clock_));

    EXPECT_EQ(gnome("dismiss"), none) << "heard from every window: nothing to offer";
    shortcuts_.set_outcome({false, "waiting for the desktop to confirm it", true});
    EXPECT_EQ(gnome("dismiss"), none) << "the desktop's answer still to come";
    shortcuts_.set_outcome({true, {}});
    // The limit is what brings the offer: with the same chord registered and no limit, the state
    // above was null.
    shortcuts_.limit_text = "heard only while an X11 window has the focus";
    EXPECT_EQ(gnome("dismiss"), offer(false, false, none, none));
    EXPECT_EQ(gnome("snooze"), none) << "no snooze chord";
    EXPECT_EQ(call("set_dismiss_shortcut", Json{{"shortcut", "Ctrl+Alt+K"}}).kind, Reply::Kind::ok);
    EXPECT_EQ(settings.writes, 0) << "never written unasked";

    EXPECT_EQ(call("add_gnome_shortcut", Json{{"action", "dismiss"}}).kind, Reply::Kind::ok);
    const Json command = "'/opt/tirvel/tirvel' --dismiss";
    EXPECT_EQ(gnome("dismiss"), offer(true, true, "<Control><Alt>k", command));
    EXPECT_NE(settings.list().find("custom0"), std::string::npos);

    // The chord changed: GNOME's shortcut with it. Changed in GNOME's settings: shown as GNOME holds it.
    EXPECT_EQ(call("set_dismiss_shortcut", Json{{"shortcut", "Super+F5"}}).kind, Reply::Kind::ok);
    EXPECT_EQ(gnome("dismiss"), offer(true, true, "<Super>F5", command));
    // Writes the fake's value directly, as a change made in GNOME's own settings would. The entry
    // then counts as bound but not current, and adding it again overwrites "<Alt>x" with the
    // stored chord.
    settings.values[std::string(kGnomeKeySchema) + ":" + gnome_keys_path(ShortcutAction::dismiss) + " binding"] =
        "'<Alt>x'";
    EXPECT_EQ(gnome("dismiss"), offer(true, false, "<Alt>x", command));
    EXPECT_EQ(call("add_gnome_shortcut", Json{{"action", "dismiss"}}).kind, Reply::Kind::ok);
    EXPECT_EQ(gnome("dismiss"), offer(true, true, "<Super>F5", command));

    // A chord GNOME cannot bind takes ours out, and says why; adding it is refused.
    EXPECT_EQ(call("set_dismiss_shortcut", Json{{"shortcut", "Escape"}}).kind, Reply::Kind::ok);
    EXPECT_EQ(gnome("dismiss"),
              offer(false, false, none, none, "a key without Ctrl, Alt or Super would no longer type"));
    EXPECT_EQ(call("add_gnome_shortcut", Json{{"action", "dismiss"}}).value["message"],
              "GNOME cannot bind it: a key without Ctrl, Alt or Super would no longer type");
    EXPECT_EQ(settings.list(), others);

    // The snooze chord: added, then cleared with its chord. Removal when asked leaves others' entries.
    EXPECT_EQ(call("set_dismiss_shortcut", Json{{"shortcut", "Ctrl+Shift+D"}}).kind, Reply::Kind::ok);
    EXPECT_EQ(call("add_gnome_shortcut", Json{{"action", "snooze"}}).value["message"], "there is no snooze shortcut");
    EXPECT_EQ(call("set_snooze_shortcut", Json{{"shortcut", "Ctrl+Alt+S"}}).kind, Reply::Kind::ok);
    // The snooze chord has its own fake, so it needs the limit as well before its state carries a
    // GNOME entry.
    fakes_.snooze_shortcuts.limit_text = shortcuts_.limit_text;
    EXPECT_EQ(call("add_gnome_shortcut", Json{{"action", "snooze"}}).kind, Reply::Kind::ok);
    EXPECT_EQ(gnome("snooze"), offer(true, true, "<Control><Alt>s", "'/opt/tirvel/tirvel' --snooze"));
    EXPECT_EQ(call("set_snooze_shortcut", Json{{"shortcut", ""}}).kind, Reply::Kind::ok);
    EXPECT_EQ(gnome("snooze"), none);
    EXPECT_EQ(call("add_gnome_shortcut", Json{{"action", "dismiss"}}).kind, Reply::Kind::ok);
    EXPECT_EQ(call("remove_gnome_shortcut", Json{{"action", "dismiss"}}).kind, Reply::Kind::ok);
    EXPECT_EQ(gnome("dismiss"), offer(false, false, none, none));
    EXPECT_EQ(settings.list(), others);
    // An unknown action is answered with a plain string that names the command, not with the
    // object of kind and message used for refusals.
    EXPECT_EQ(call("remove_gnome_shortcut", Json{{"action", "glow"}}).value,
              "remove_gnome_shortcut: no shortcut action \"glow\"");

    // GNOME's settings unreadable (no schemas): nothing offered, and adding says why.
    settings.broken = true;
    EXPECT_EQ(gnome("dismiss"), none);
    EXPECT_EQ(call("add_gnome_shortcut", Json{{"action", "dismiss"}}).value["message"],
              "reading GNOME's custom shortcuts: gsettings failed: No such schema");
}

}  // namespace
}  // namespace tirvel
