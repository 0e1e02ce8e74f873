/*
 * Exercises ViewLedger, which records the windows a host should hold and answers calls with the
 * JSON messages to send to that host. No host runs here: the tests compare the messages and play
 * the host's part by reporting a settings window as released or hidden. Three kinds of window
 * share the ledger: prepared ones found by address and place, overlays found by label, and a
 * single settings window whose messages are numbered. When a host is replaced, replay() gives the
 * messages that rebuild what should be on screen and forgets the rest.
 */
#include "shell/view_ledger.h"

#include <gtest/gtest.h>

#include <functional>

namespace tirvel {
namespace {

using namespace std::chrono_literals;
using Clock = ViewLedger::Clock;

// The two places differ only in their x position, so a match that ignored it would hand out the
// wrong prepared window.
const WindowRect kLeft{0, 0, 800, 600};
const WindowRect kRight{800, 0, 800, 600};

// Messages are compared as JSON values, so the spacing of the literals does not matter.
Json parse(const char* text) {
    return Json::parse(text);
}

TEST(ViewLedger, AFiringTakesOverTheWindowPreparedForItsAddressAndPlaceOnlyOnce) {
    ViewLedger ledger;
    // The ledger is handed its times by the caller, so any starting point will do and no test has
    // to wait.
    Clock::time_point now{};
    EXPECT_EQ(
        ledger.prepare("/overlay/?a", kLeft, now),
        ViewLedger::Messages{parse(R"({"op":"prepare","key":"prepared-1","url":"/overlay/?a","rect":[0,0,800,600]})")});
    // The same address at another place is a separate window and gets the next key, prepared-2.
    ledger.prepare("/overlay/?a", kRight, now);

    struct Case {
        const char* label;
        const char* url;
        WindowRect rect;
        const char* expected;
    };
    // The cases share one ledger and their order matters. The first has an unprepared address, the
    // second uses up prepared-1, the third asks for the same address and place and finds nothing
    // left, and the fourth matches prepared-2 by its place.
    const Case cases[] = {
        {"o-1", "/overlay/?b", kLeft, R"({"op":"create","label":"o-1","url":"/overlay/?b","rect":[0,0,800,600]})"},
        {"o-2", "/overlay/?a", kLeft, R"({"op":"adopt","key":"prepared-1","label":"o-2"})"},
        {"o-3", "/overlay/?a", kLeft, R"({"op":"create","label":"o-3","url":"/overlay/?a","rect":[0,0,800,600]})"},
        {"o-4", "/overlay/?a", kRight, R"({"op":"adopt","key":"prepared-2","label":"o-4"})"},
    };
    for (const auto& c : cases) {
        auto messages = ledger.create_overlay(c.label, c.url, c.rect);
        ASSERT_TRUE(messages) << c.label;
        EXPECT_EQ(*messages, ViewLedger::Messages{parse(c.expected)}) << c.label;
    }
    // Adopting removes a window from the prepared ones, and both adopted and newly created
    // overlays count as glows: 0 prepared, 4 glows.
    EXPECT_EQ(ledger.prepared_count(), 0u);
    EXPECT_EQ(ledger.glow_count(), 4u);
}

TEST(ViewLedger, WindowsAreAddressedByLabelAndUnknownOnesAreRefused) {
    ViewLedger ledger;
    ASSERT_TRUE(ledger.create_overlay("o-1", "/overlay/?a", kLeft));
    // A label in use is refused, and so is "settings", which names the settings window even while
    // there is none.
    EXPECT_FALSE(ledger.create_overlay("o-1", "/overlay/?a", kLeft));
    EXPECT_FALSE(ledger.create_overlay("settings", "/overlay/?a", kLeft));
    EXPECT_FALSE(ledger.show("o-2"));
    EXPECT_FALSE(ledger.emit_to("o-2", "x", Json::object()));
    EXPECT_FALSE(ledger.emit_to("settings", "x", Json::object()));  // no settings window yet
    EXPECT_EQ(ledger.show("o-1").value(), ViewLedger::Messages{parse(R"({"op":"show","label":"o-1"})")});
    EXPECT_EQ(ledger.emit_to("o-1", "overlay:dismiss-begin", Json{{"id", 1}}).value(),
              ViewLedger::Messages{
                  parse(R"({"op":"event","label":"o-1","name":"overlay:dismiss-begin","payload":{"id":1}})")});
    // An event for every window carries a null label.
    EXPECT_EQ(ledger.emit_all("reminder:fire", Json::object()),
              ViewLedger::Messages{parse(R"({"op":"event","label":null,"name":"reminder:fire","payload":{}})")});

    // A settings window built hidden exists all the same and can be sent events. Each settings
    // message takes the next seq, starting at 1, and a release names the seq it answers.
    EXPECT_EQ(ledger.settings(false), ViewLedger::Messages{parse(R"({"op":"settings","show":false,"seq":1})")});
    EXPECT_TRUE(ledger.emit_to("settings", "x", Json::object()));
    ledger.settings_released(1);
    EXPECT_FALSE(ledger.emit_to("settings", "x", Json::object()));
    // "Show the settings" crossing the host's release of the hidden window: the host builds it again, and the
    // release, which answers the older message, does not make the ledger forget it.
    ledger.settings(false);
    ledger.settings(true);
    // The two calls above took seq 2 and 3. A release of 2 is older than the latest message and is
    // ignored; only 3 makes the ledger forget the window.
    ledger.settings_released(2);
    EXPECT_TRUE(ledger.has_settings());
    ledger.settings_released(3);
    EXPECT_FALSE(ledger.has_settings());

    EXPECT_EQ(ledger.close("o-1"), ViewLedger::Messages{parse(R"({"op":"close","label":"o-1"})")});
    // The first close forgot the label, so a second one has no message to send. With no overlay,
    // settings or prepared window left, no host is needed.
    EXPECT_EQ(ledger.close("o-1"), std::nullopt);
    EXPECT_FALSE(ledger.needs_host());
}

TEST(ViewLedger, PreparedWindowsExpireAfterTheirLifetimeAndGoWhenScreensChange) {
    ViewLedger ledger;
    Clock::time_point start{};
    ledger.prepare("/overlay/?a", kLeft, start);
    ledger.prepare("/overlay/?b", kLeft, start + 20s);
    // Prepared windows alone are reason enough to keep a host.
    EXPECT_TRUE(ledger.needs_host());
    // At 29s the windows are 29s and 9s old, so neither has reached the 30s limit. At 30s the
    // first is exactly 30s old and goes, as the limit is inclusive, while the second, at 10s,
    // stays until discard_prepared() drops it regardless of age.
    EXPECT_TRUE(ledger.expire(start + 29s, 30s).empty());
    EXPECT_EQ(ledger.expire(start + 30s, 30s), ViewLedger::Messages{parse(R"({"op":"discard","key":"prepared-1"})")});
    EXPECT_EQ(ledger.discard_prepared(), ViewLedger::Messages{parse(R"({"op":"discard","key":"prepared-2"})")});
    EXPECT_FALSE(ledger.needs_host());
    // A discarded window is not taken over.
    EXPECT_EQ(ledger.create_overlay("o-1", "/overlay/?b", kLeft).value().front()["op"], "create");
}

TEST(ViewLedger, ANewHostGetsTheOpenGlowsAndTheShownSettingsBackButNeitherPreviewsNorPreparedWindows) {
    ViewLedger ledger;
    ledger.settings(true);
    ledger.prepare("/overlay/?p", kLeft, {});
    ASSERT_TRUE(ledger.create_overlay("o-shown", "/overlay/?a", kLeft));
    ASSERT_TRUE(ledger.show("o-shown"));
    ASSERT_TRUE(ledger.create_overlay("o-hidden", "/overlay/?b", kRight));
    // A preview's page, which alone could end it, went with the host: it is not brought back, and is forgotten.
    ASSERT_TRUE(ledger.create_overlay("o-preview", "/overlay/?c", kLeft, OverlayKind::preview));
    ASSERT_TRUE(ledger.show("o-preview"));

    // Settings come first, then the overlays in label order, which puts o-hidden before o-shown
    // although it was created later. A show message follows only for the glow that had been shown.
    // The settings message takes a new seq, 2, so a late release of 1 from the old host cannot
    // undo it.
    EXPECT_EQ(ledger.replay(),
              (ViewLedger::Messages{
                  parse(R"({"op":"settings","show":true,"seq":2})"),
                  parse(R"({"op":"create","label":"o-hidden","url":"/overlay/?b","rect":[800,0,800,600]})"),
                  parse(R"({"op":"create","label":"o-shown","url":"/overlay/?a","rect":[0,0,800,600]})"),
                  parse(R"({"op":"show","label":"o-shown"})"),
              }));
    EXPECT_TRUE(ledger.has_settings());
    // Replaying also updates the ledger itself: the prepared window and the preview are gone, so
    // closing the preview finds nothing.
    EXPECT_EQ(ledger.prepared_count(), 0u);
    EXPECT_FALSE(ledger.close("o-preview"));
    EXPECT_EQ(ledger.glow_count(), 2u);
    EXPECT_TRUE(ledger.needs_host());
    ledger.close("o-shown");
    ledger.close("o-hidden");
    // The release has to name the seq sent by replay(), not the one from the first settings call.
    ledger.settings_released(2);
    EXPECT_FALSE(ledger.needs_host());
}

// A new host is given what should be on screen now: a glow that was fading out is not (it would come back at full
// strength), and a glow already shown does not play its chime again; one never shown still has it to play.
TEST(ViewLedger, ANewHostGetsNeitherAFadingGlowNorAChimeThatHasPlayed) {
    struct Case {
        const char* name;
        const char* url;
        // The steps return void because ASSERT_TRUE leaves the function it stands in. A failure
        // there ends only the steps; the checks in the loop still run.
        std::function<void(ViewLedger&)> steps;
        std::vector<const char*> replayed;
    };
    const Case cases[] = {
        {"shown, with its sound",
         "/overlay/?color=%23FF0000&sound=1",
         [](ViewLedger& l) { l.show("o-1"); },
         {R"({"op":"create","label":"o-1","url":"/overlay/?color=%23FF0000","rect":[0,0,800,600]})",
          R"({"op":"show","label":"o-1"})"}},
        {"shown, its sound the whole query",
         "/overlay/?sound=1",
         [](ViewLedger& l) { l.show("o-1"); },
         {R"({"op":"create","label":"o-1","url":"/overlay/","rect":[0,0,800,600]})", R"({"op":"show","label":"o-1"})"}},
        {"not shown yet: the chime is still to play",
         "/overlay/?color=%23FF0000&sound=1",
         [](ViewLedger&) {},
         {R"({"op":"create","label":"o-1","url":"/overlay/?color=%23FF0000&sound=1","rect":[0,0,800,600]})"}},
        {"told another event",
         "/overlay/?color=%23FF0000",
         [](ViewLedger& l) {
             l.show("o-1");
             ASSERT_TRUE(l.emit_to("o-1", "overlay:other", Json::object()));
         },
         {R"({"op":"create","label":"o-1","url":"/overlay/?color=%23FF0000","rect":[0,0,800,600]})",
          R"({"op":"show","label":"o-1"})"}},
        {"fading out",
         "/overlay/?color=%23FF0000&sound=1",
         [](ViewLedger& l) {
             l.show("o-1");
             // It is this event's name that marks the glow as ending; the case above sends a
             // different event and the glow is kept.
             ASSERT_TRUE(l.emit_to("o-1", "overlay:dismiss-begin", Json{{"firing_id", 1}}));
         },
         {}},
        {"told to fade out before it was shown",
         "/overlay/?color=%23FF0000",
         [](ViewLedger& l) {
             ASSERT_TRUE(l.emit_to("o-1", "overlay:dismiss-begin", Json{{"firing_id", 1}}));
         },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewLedger ledger;
        ASSERT_TRUE(ledger.create_overlay("o-1", c.url, kLeft));
        c.steps(ledger);
        EXPECT_TRUE(ledger.needs_host()) << "the host it has still holds it";
        // A fading glow stops counting at once, though its window still needs the host until it is
        // closed or a replay forgets it.
        EXPECT_EQ(ledger.glow_count(), c.replayed.size() > 0 ? 1u : 0u);
        EXPECT_EQ(ledger.has_windows_to_restore(), !c.replayed.empty());
        ViewLedger::Messages expected;
        for (const char* m : c.replayed) expected.push_back(parse(m));
        EXPECT_EQ(ledger.replay(), expected);
        EXPECT_EQ(ledger.replay(), expected) << "and again to the host after";
        // A replayed glow is still known and can be closed; a fading one was forgotten by the
        // replay, so there is nothing to close.
        EXPECT_EQ(ledger.close("o-1").has_value(), !c.replayed.empty());
        EXPECT_FALSE(ledger.needs_host());
    }
}

// A settings window that is not on screen (built hidden, closed by the user, or let go) is not built again.
TEST(ViewLedger, ASettingsWindowNotOnScreenIsNotBroughtBack) {
    struct Case {
        const char* name;
        std::function<void(ViewLedger&)> steps;
    };
    const Case cases[] = {
        {"built hidden", [](ViewLedger& l) { l.settings(false); }},
        {"closed by the user",
         [](ViewLedger& l) {
             l.settings(true);
             l.settings_hidden();
         }},
        {"closed, then built hidden",
         [](ViewLedger& l) {
             l.settings(true);
             l.settings_hidden();
             l.settings(false);
         }},
        {"let go", [](ViewLedger& l) { l.settings_released(l.settings(true).front()["seq"].get<std::uint64_t>()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewLedger ledger;
        c.steps(ledger);
        // Asked before replay(), which changes the ledger: a hidden window is still recorded at
        // this point but is not one to restore. After the replay it is forgotten, as the new host
        // never built it.
        EXPECT_FALSE(ledger.has_windows_to_restore());
        EXPECT_EQ(ledger.replay(), ViewLedger::Messages{});
        EXPECT_FALSE(ledger.has_settings());
    }
    // Showing again after the user closed the window makes it one to restore. The two settings
    // calls took seq 1 and 2 and hiding took none, so the replay sends 3.
    ViewLedger shown_again;
    shown_again.settings(true);
    shown_again.settings_hidden();
    shown_again.settings(true);
    EXPECT_TRUE(shown_again.has_windows_to_restore());
    EXPECT_EQ(shown_again.replay(), ViewLedger::Messages{parse(R"({"op":"settings","show":true,"seq":3})")});
}

}  // namespace
}  // namespace tirvel
