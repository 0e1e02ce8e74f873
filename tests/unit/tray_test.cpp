/*
 * Checks the tray in three steps: the entries and tooltip built from a NowState, what each entry
 * id does when handled, and how changes of state reach the pages and the tray. The first step
 * needs no application: a state, a time and a zone go in, and the resulting entry tree is
 * flattened to lines and compared. The other two run on a fixture whose TestApp supplies the
 * database, scheduler channel, overlay manager, board and a clock moved by hand. Effects are read
 * back where they land: signals from the channel, rows through SQL, callbacks as counters,
 * publications from the events the shell recorded.
 */
#include "tray/menu.h"

#include "app/snooze.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "db/open.h"
#include "support/fake_timers.h"
#include "support/manual_clock.h"
#include "support/scoped_tz.h"
#include "support/temp_dir.h"
#include "support/test_app.h"

namespace tirvel {
namespace {

using namespace std::chrono_literals;

// Walks the tree depth first, so a submenu's line is followed directly by its children, each two
// spaces further in. Nested entries therefore count towards the size of the result, and a child
// such as pause_all starts with two spaces, which the tests below rely on when they pick lines by
// prefix.
std::vector<std::string> flatten(const std::vector<TrayMenuEntry>& entries, const std::string& indent = "") {
    std::vector<std::string> out;
    for (const auto& e : entries) {
        std::string check = e.checked ? " ✓" : "";
        switch (e.kind) {
            case TrayMenuEntry::Kind::separator:
                out.push_back(indent + "---");
                break;
            case TrayMenuEntry::Kind::item:
                out.push_back(indent + e.id + " " + e.label + check);
                break;
            case TrayMenuEntry::Kind::submenu:
                out.push_back(indent + e.id + " " + e.label + check + " >");
                // The children already carry their full indent from the recursive call, so they
                // are appended unchanged.
                for (auto& child : flatten(e.children, indent + "  ")) out.push_back(child);
                break;
        }
    }
    return out;
}

// 13:20 UTC on Thursday 7 May 2026: 15:20 in Berlin.
const UtcTime kNow = parse_rfc3339("2026-05-07T13:20:00Z").value();
UtcTime at(const char* text) {
    return parse_rfc3339(text).value();
}
// Passing a fixed zone keeps the expected wall-clock texts the same on every computer. Berlin is
// two hours ahead of UTC on the dates used here.
TimeZone berlin() {
    return TimeZone::named("Europe/Berlin").value();
}

// A default NowState has nothing paused, quiet or glowing, so no line carries a check mark. The
// comparison is exact and ordered: an added, renamed or moved entry fails here.
TEST(TrayMenu, ItemsIdsLabelsAndOrder) {
    EXPECT_THAT(
        flatten(tray_menu(NowState{}, kNow, berlin())),
        ::testing::ElementsAre(
            "open_settings Open Tirvel", "---", "dismiss_current Dismiss current glow", "undo_last Undo last dismiss",
            "snooze_glow_menu Snooze this reminder >", "  snooze_glow_5 5 minutes", "  snooze_glow_10 10 minutes",
            "  snooze_glow_30 30 minutes", "---", "remind_menu Remind me in… >", "  remind_in_5 5 minutes",
            "  remind_in_15 15 minutes", "  remind_in_30 30 minutes", "  remind_in_60 1 hour",
            "pause_menu Pause reminders >", "  snooze_15 Snooze 15 minutes", "  snooze_30 Snooze 30 minutes",
            "  snooze_60 Snooze 1 hour", "  pause_all Pause indefinitely", "resume_all Resume reminders",
            "quiet_menu Quiet (glows without sound or notification) >", "  quiet_60 For 1 hour",
            "  quiet_240 For 4 hours", "  quiet_off Sound and notifications back on", "---", "quit Quit"));
}

// The menu and the tooltip show the one state they are given: the same entries, with check marks and "until"
// on the computer's wall clock for a pause and a quiet; the tooltip names what glows, is paused, quiet and held.
TEST(TrayMenu, PauseAndQuietAreCheckedAndSayUntilWhenAndTheTooltipSaysWhatIsGoingOn) {
    struct Case {
        NowState state;
        // Always these three in menu order, since they are picked from the flattened menu from top
        // to bottom.
        std::vector<std::string> entries;  // pause_menu, pause_all, quiet_menu as flatten() shows them
        std::string tooltip;
    };
    // Builds a state in which only the list of glows is filled, so a case can be written inline in
    // the table.
    auto glowing = [](std::vector<OverlayManager::Glowing> g) {
        NowState s;
        s.glowing = std::move(g);
        return s;
    };
    NowState until_today, until_tomorrow, indefinite, quiet, held, all;
    // 14:00 UTC is 16:00 in Berlin, the same local day as kNow, so the text is the time alone. The
    // next line ends on the following day (07:05 UTC, 09:05 local), and there the weekday and date
    // have to appear too.
    until_today.pause = PauseState::snoozed_until(at("2026-05-07T14:00:00Z"));
    until_tomorrow.pause = PauseState::snoozed_until(at("2026-05-08T07:05:00Z"));
    indefinite.pause = PauseState::indefinite();
    quiet.quiet_until = at("2026-05-07T15:20:00Z");
    held.held = {1, "full-screen window"};
    // Everything at once, to fix the order of the tooltip's parts: glow, pause, quiet, held. With
    // two glows the tooltip names the last one, which also has the higher firing id, and counts
    // the other as "and 1 more".
    all = glowing({{3, "Tea"}, {5, "Stretch"}});
    all.pause = until_today.pause;
    all.quiet_until = quiet.quiet_until;
    all.held = {2, "away"};
    // The heading of the quiet submenu while no quiet is running; not the entry whose id is
    // quiet_off.
    const std::string quiet_off = "quiet_menu Quiet (glows without sound or notification) >";
    const Case cases[] = {
        {NowState{}, {"pause_menu Pause reminders >", "  pause_all Pause indefinitely", quiet_off}, "Tirvel"},
        {until_today,
         {"pause_menu Paused until 16:00 ✓ >", "  pause_all Pause indefinitely", quiet_off},
         "Tirvel — paused until 16:00"},
        {until_tomorrow,
         {"pause_menu Paused until Fri 8 May, 09:05 ✓ >", "  pause_all Pause indefinitely", quiet_off},
         "Tirvel — paused until Fri 8 May, 09:05"},
        {indefinite,
         {"pause_menu Paused until resumed ✓ >", "  pause_all Pause indefinitely ✓", quiet_off},
         "Tirvel — paused until resumed"},
        {quiet,
         {"pause_menu Pause reminders >", "  pause_all Pause indefinitely",
          "quiet_menu Quiet until 17:20 (glows without sound or notification) ✓ >"},
         "Tirvel — quiet until 17:20"},
        {held,
         {"pause_menu Pause reminders >", "  pause_all Pause indefinitely", quiet_off},
         "Tirvel — Holding 1 reminder (full-screen window)"},
        {glowing({{3, "Tea"}}),
         {"pause_menu Pause reminders >", "  pause_all Pause indefinitely", quiet_off},
         "Tirvel — “Tea” is glowing"},
        {all,
         {"pause_menu Paused until 16:00 ✓ >", "  pause_all Pause indefinitely",
          "quiet_menu Quiet until 17:20 (glows without sound or notification) ✓ >"},
         "Tirvel — “Stretch” is glowing (and 1 more) — paused until 16:00 — quiet until 17:20 — Holding 2 "
         "reminders (away)"},
    };
    for (const auto& c : cases) {
        auto menu = flatten(tray_menu(c.state, kNow, berlin()));
        std::vector<std::string> picked;
        for (const auto& line : menu) {
            if (line.starts_with("pause_menu") || line.starts_with("  pause_all") || line.starts_with("quiet_menu"))
                picked.push_back(line);
        }
        EXPECT_EQ(picked, c.entries) << c.tooltip;
        // The 26 lines are those listed in the first test, with separators and nested entries
        // included. A state may change labels and check marks but never add or remove an entry.
        EXPECT_EQ(menu.size(), 26u) << "the same entries whatever the state";
        EXPECT_EQ(now_tooltip(c.state, kNow, berlin()), c.tooltip);
    }
}

// Gives each test a fresh application at 13:20 UTC and a TrayContext wired to it. The receiver and
// the context are optionals because they can only be built in SetUp, once the clock is set and the
// channel exists.
class TrayDispatch : public ::testing::Test {
  protected:
    void SetUp() override {
        app_.clock->set_utc(parse_rfc3339("2026-05-07T13:20:00Z").value());
        // Subscribed before a test body handles any item, so that the signals those items send can
        // be collected by received().
        receiver_.emplace(app_.state.scheduler_tx->subscribe());
        // The two callbacks only count their calls; they capture the fixture, which outlives the
        // context it holds.
        tray_.emplace(TrayContext{app_.state, executor_, app_.clock, [this] { ++shown_; }, [this] { ++quit_; }});
    }

    // Drains the signals queued so far and turns each into a short text. Signals are consumed, so
    // a second call returns only what was sent in between.
    std::vector<std::string> received() {
        std::vector<std::string> out;
        for (;;) {
            // The deadline is the present moment, so an empty queue ends the loop instead of
            // blocking the test. It also means that a signal must already be queued when this is
            // called; one sent later is not waited for.
            auto r = receiver_->recv_until(std::chrono::steady_clock::now());
            auto* s = std::get_if<SchedulerSignal>(&r);
            if (!s) return out;
            switch (s->kind) {
                case SchedulerSignal::Kind::snooze_until:
                    // The signal carries the instant at which the pause ends, not a length, so the
                    // expected texts depend on the clock at the time the item was handled.
                    out.push_back("snooze " + format_rfc3339(s->until));
                    break;
                case SchedulerSignal::Kind::pause_indefinite:
                    out.push_back("pause");
                    break;
                case SchedulerSignal::Kind::resume:
                    out.push_back("resume");
                    break;
                case SchedulerSignal::Kind::reminders_changed:
                    out.push_back("changed");
                    break;
            }
        }
    }

    testing::TestApp app_;
    // A reference to the application's own pointer, so it must be declared after app_, which has
    // to be constructed first.
    std::shared_ptr<testing::ManualClock>& clock_ = app_.clock;
    testing::InlineExecutor executor_;
    std::optional<SchedulerChannel::Receiver> receiver_;
    std::optional<TrayContext> tray_;
    int shown_ = 0, quit_ = 0;
};

TEST_F(TrayDispatch, EachItemDoesItsOneThing) {
    handle_tray_menu("snooze_60", *tray_);
    // Moving the clock between items shows that each end is counted from the moment of the click:
    // 13:20 plus 60 minutes gives 14:20, while 13:21 plus 15 and plus 30 gives 13:36 and 13:51.
    clock_->advance(1min);
    handle_tray_menu("snooze_15", *tray_);
    handle_tray_menu("snooze_30", *tray_);
    handle_tray_menu("pause_all", *tray_);
    handle_tray_menu("resume_all", *tray_);
    // A submenu's own id and an unknown id are both accepted and send nothing, which is why five
    // signals are expected from seven calls.
    handle_tray_menu("pause_menu", *tray_);
    handle_tray_menu("nonsense", *tray_);
    EXPECT_THAT(received(),
                ::testing::ElementsAre("snooze 2026-05-07T14:20:00+00:00", "snooze 2026-05-07T13:36:00+00:00",
                                       "snooze 2026-05-07T13:51:00+00:00", "pause", "resume"));
    EXPECT_EQ(shown_, 0);
    handle_tray_menu("open_settings", *tray_);
    EXPECT_EQ(shown_, 1);
    EXPECT_EQ(quit_, 0);
    handle_tray_menu("quit", *tray_);
    EXPECT_EQ(quit_, 1);
}

// "Remind me in…" adds a reminder due once, that many minutes from now (whole seconds), and tells the scheduler.
TEST_F(TrayDispatch, RemindMeInAddsAReminderDueOnce) {
    // The time becomes 13:20:12.345. The fraction is dropped from what is stored, so 15 minutes
    // later is 13:35:12 and 60 minutes later is 14:20:12.
    clock_->advance(12'345ms);
    handle_tray_menu("remind_in_15", *tray_);
    handle_tray_menu("remind_in_60", *tray_);
    handle_tray_menu("remind_menu", *tray_);
    EXPECT_THAT(received(), ::testing::ElementsAre("changed", "changed"));
    EXPECT_EQ(testing::query(*app_.state.db,
                             "SELECT group_concat(name || ' ' || once_at || ' ' || enabled, ', ') "
                             "FROM reminders"),
              "Reminder 2026-05-07T13:35:12+00:00 1, Reminder 2026-05-07T14:20:12+00:00 1");
}

// "Quiet" stores when it ends; switching it off clears that.
TEST_F(TrayDispatch, QuietStoresItsEndAndOffClearsIt) {
    clock_->advance(12'345ms);
    // MAX without a matching row yields one row holding NULL, which ifnull turns into "none". That
    // keeps a setting never written ("none") apart from one written as JSON null ("null"), the
    // result of switching quiet off.
    auto quiet_until = [&] {
        return testing::query(*app_.state.db,
                              "SELECT ifnull(MAX(value), 'none') FROM settings WHERE key = 'quiet_until'");
    };
    handle_tray_menu("quiet_menu", *tray_);
    EXPECT_EQ(quiet_until(), "none");
    handle_tray_menu("quiet_240", *tray_);
    // The inner quotes belong to the stored value, which is JSON text. Four hours after 13:20:12
    // is 17:20:12.
    EXPECT_EQ(quiet_until(), "\"2026-05-07T17:20:12+00:00\"");
    // The latest choice wins even when it ends sooner: 14:20:12 replaces 17:20:12.
    handle_tray_menu("quiet_60", *tray_);
    EXPECT_EQ(quiet_until(), "\"2026-05-07T14:20:12+00:00\"");
    handle_tray_menu("quiet_off", *tray_);
    EXPECT_EQ(quiet_until(), "null");
    EXPECT_THAT(received(), ::testing::IsEmpty()) << "the scheduler is not involved";
}

TEST_F(TrayDispatch, DismissAndUndoWorkOnTheNewestGlow) {
    handle_tray_menu("dismiss_current", *tray_);  // nothing on screen: nothing happens
    handle_tray_menu("undo_last", *tray_);
    {
        // The firing refers to reminder 1 and the overlay is spawned for firing 1, so both inserts
        // rely on their tables being empty and handing out id 1.
        auto c = tray_->state.db->acquire().value();
        ASSERT_TRUE(c->exec(
            "INSERT INTO reminders (name, cron_expr, glow_style_id, created_at, updated_at) "
            "VALUES ('r', '* * * * *', 1, 'x', 'x'); INSERT INTO firings (reminder_id, fired_at) VALUES (1, 'x')"));
    }
    ASSERT_TRUE(tray_->state.overlay->spawn_for_firing(1, 1));
    handle_tray_menu("dismiss_current", *tray_);
    EXPECT_FALSE(tray_->state.overlay->active(1));
    // Undo brings back the same firing, so the check is again for id 1 and not for a new one.
    handle_tray_menu("undo_last", *tray_);
    EXPECT_TRUE(tray_->state.overlay->active(1));
}

// The board publishes each change of what is glowing, paused, quiet, held and snoozed, once, to the pages
// ("now:changed") and to its listener (the tray), read from their owners; a quiet that ends is published by itself.
TEST_F(TrayDispatch, TheBoardPublishesEachChangeOnceToThePagesAndTheTray) {
    // The board is given no zone and uses the computer's, so the process zone is fixed for the
    // "15:30" and "16:20" expected below.
    testing::ScopedTz tz("Europe/Berlin");
    std::vector<NowState> heard;
    app_.state.now->set_tray_presence([] { return tray_presence(false, "ubuntu:GNOME"); });
    // Returns the whole history of "now:changed" payloads, so its size only grows and the checks
    // below compare running totals.
    auto published = [&] {
        std::vector<Json> out;
        for (const auto& e : app_.shell.events()) {
            if (e.name == "now:changed") out.push_back(e.payload);
        }
        return out;
    };
    Json first = app_.state.now->current_json();
    EXPECT_EQ(first, (Json{{"glow", nullptr},
                           {"glows", 0},
                           {"paused", "no"},
                           {"paused_until", nullptr},
                           {"quiet_until", nullptr},
                           {"held", nullptr},
                           {"snoozed", Json::array()},
                           {"tray", "none_gnome"}}));
    // A listener set after a first publication (the tray is made after the scheduler starts) hears the state too.
    app_.state.now->set_listener([&](const NowState& s) { heard.push_back(s); });
    app_.state.now->changed();
    ASSERT_EQ(heard.size(), 1u);
    testing::exec(
        *app_.state.db,
        "INSERT INTO reminders (name, cron_expr, glow_style_id, created_at, updated_at) "
        "VALUES ('Tea', '0 9 * * *', 1, 'x', 'x'); INSERT INTO firings (reminder_id, fired_at) VALUES (1, 'x')");
    // Keeps the shell from confirming a window by itself, so that building the glow and its
    // appearing on screen can be checked as separate moments.
    app_.shell.confirms_shows = false;
    ASSERT_TRUE(app_.state.overlay->spawn_for_firing(1, 1));
    // These two are one publication from before the listener was set and one from the changed()
    // call after it; building the window adds none.
    ASSERT_EQ(published().size(), 2u) << "built, not yet on screen";
    app_.shell.confirm_shown(app_.shell.windows().begin()->first);
    ASSERT_EQ(published().size(), 3u);
    EXPECT_EQ(published().back()["glow"], (Json{{"firing_id", 1}, {"name", "Tea"}}));
    EXPECT_EQ(published().back()["tray"], "none_gnome");

    ASSERT_TRUE(snooze_current_glow(app_.state, *clock_, std::chrono::minutes(10)));
    EXPECT_EQ(published().back()["glow"], nullptr) << "the overlay manager says the glow went";
    app_.state.now->changed();  // as the scheduler does when it reads the snoozes
    EXPECT_EQ(published().back()["snoozed"], (Json::array({Json{{"name", "Tea"}, {"due", "15:30"}}})))
        << "13:30 UTC, on this computer's clock";

    handle_tray_menu("quiet_60", *tray_);
    EXPECT_EQ(published().back()["quiet_until"], "16:20");
    std::size_t count = published().size();
    app_.state.now->changed();
    EXPECT_EQ(published().size(), count) << "nothing changed: nothing published";
    // The clock and the timers are moved separately. The clock goes first, so that when the timer
    // runs, the board already reads 14:20 UTC, the end of the quiet.
    clock_->advance(1h);
    app_.timers.advance(1h);
    EXPECT_EQ(published().back()["quiet_until"], nullptr) << "the quiet's end is published by itself";
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.size(), published().size() - 1) << "the tray hears what the pages hear (from when it listens)";
    EXPECT_FALSE(heard.back().quiet_until);
    // The snooze was due at 13:30 and the clock now says 14:20, yet it is still listed: passing
    // time alone does not take it out of the state.
    EXPECT_EQ(heard.back().snoozed.size(), 1u);
}

// The second argument is a desktop name that may be a colon-separated list, and GNOME is
// recognised in it beside other names. It matters only when the tray is missing; an empty name
// counts as an ordinary desktop.
TEST(TrayPresence, TheTrayIsShownOrMissingAndOnGnomeItsExtensionIsNamed) {
    EXPECT_EQ(tray_presence(true, "GNOME"), "shown");
    EXPECT_EQ(tray_presence(false, "ubuntu:GNOME"), "none_gnome");
    EXPECT_EQ(tray_presence(false, "GNOME-Classic:GNOME"), "none_gnome");
    EXPECT_EQ(tray_presence(false, "sway"), "none");
    EXPECT_EQ(tray_presence(false, ""), "none");
}

}  // namespace
}  // namespace tirvel
