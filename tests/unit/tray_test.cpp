/*
 * Covers the tray menu in two parts: the entries it shows, and what handle_tray_menu does with the
 * id of a chosen entry. The dispatch tests run against a test application with a hand-set clock.
 * They observe the effects where they land: signals on the scheduler channel, rows in the
 * database, active overlays and the two callbacks for showing the window and quitting.
 */
#include "tray/menu.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "db/open.h"
#include "support/fake_timers.h"
#include "support/manual_clock.h"
#include "support/temp_dir.h"
#include "support/test_app.h"

namespace tirvel {
namespace {

using namespace std::chrono_literals;

// Turns the menu tree into one line per entry, so that a single list comparison covers ids,
// labels, nesting and order. Each level calls itself with two more spaces of indent, and " >"
// marks a submenu, whose children follow it directly.
std::vector<std::string> flatten(const std::vector<TrayMenuEntry>& entries, const std::string& indent = "") {
    std::vector<std::string> out;
    for (const auto& e : entries) {
        switch (e.kind) {
            case TrayMenuEntry::Kind::separator:
                out.push_back(indent + "---");
                break;
            case TrayMenuEntry::Kind::item:
                out.push_back(indent + e.id + " " + e.label);
                break;
            case TrayMenuEntry::Kind::submenu:
                out.push_back(indent + e.id + " " + e.label + " >");
                for (auto& child : flatten(e.children, indent + "  ")) out.push_back(child);
                break;
        }
    }
    return out;
}

TEST(TrayMenu, ItemsIdsLabelsAndOrder) {
    EXPECT_THAT(
        flatten(tray_menu()),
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

class TrayDispatch : public ::testing::Test {
  protected:
    // The clock is set first, because the expected times below are all counted from 13:20:00 UTC.
    // The receiver subscribes before any menu item is handled, so that the signals sent by the
    // test reach it.
    void SetUp() override {
        app_.clock->set_utc(parse_rfc3339("2026-05-07T13:20:00Z").value());
        receiver_.emplace(app_.state.scheduler_tx->subscribe());
        tray_.emplace(TrayContext{app_.state, executor_, app_.clock, [this] { ++shown_; }, [this] { ++quit_; }});
    }

    // Drains the signals that have arrived since the last call and returns them as text. The
    // deadline is the present moment, so an empty channel ends the loop without a wait. Anything
    // other than a signal ends it too.
    std::vector<std::string> received() {
        std::vector<std::string> out;
        for (;;) {
            auto r = receiver_->recv_until(std::chrono::steady_clock::now());
            auto* s = std::get_if<SchedulerSignal>(&r);
            if (!s) return out;
            switch (s->kind) {
                case SchedulerSignal::Kind::snooze_until:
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
    // A reference into app_, which therefore has to be declared before it.
    std::shared_ptr<testing::ManualClock>& clock_ = app_.clock;
    testing::InlineExecutor executor_;
    std::optional<SchedulerChannel::Receiver> receiver_;
    std::optional<TrayContext> tray_;
    int shown_ = 0, quit_ = 0;
};

TEST_F(TrayDispatch, EachItemDoesItsOneThing) {
    handle_tray_menu("snooze_60", *tray_);
    clock_->advance(1min);
    handle_tray_menu("snooze_15", *tray_);
    handle_tray_menu("snooze_30", *tray_);
    handle_tray_menu("pause_all", *tray_);
    handle_tray_menu("resume_all", *tray_);
    handle_tray_menu("pause_menu", *tray_);
    handle_tray_menu("nonsense", *tray_);
    // Seven calls give five signals: the id of a submenu and an unknown id send nothing. Snoozes
    // count from the time of the click, so after the one-minute advance 15 minutes lead to 13:36
    // and 30 minutes to 13:51.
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
    clock_->advance(12'345ms);
    handle_tray_menu("remind_in_15", *tray_);
    handle_tray_menu("remind_in_60", *tray_);
    handle_tray_menu("remind_menu", *tray_);
    // Two signals for three calls, as opening the submenu adds no reminder.
    EXPECT_THAT(received(), ::testing::ElementsAre("changed", "changed"));
    // The clock stands at 13:20:12.345. The milliseconds are dropped, so 15 minutes later is
    // 13:35:12.
    EXPECT_EQ(testing::query(*app_.state.db,
                             "SELECT group_concat(name || ' ' || once_at || ' ' || enabled, ', ') "
                             "FROM reminders"),
              "Reminder 2026-05-07T13:35:12+00:00 1, Reminder 2026-05-07T14:20:12+00:00 1");
}

// "Quiet" stores when it ends; switching it off clears that.
TEST_F(TrayDispatch, QuietStoresItsEndAndOffClearsIt) {
    clock_->advance(12'345ms);
    auto quiet_until = [&] {
        // MAX gives a row even when no setting matches, so "none" means that nothing was ever
        // stored. That differs from the stored JSON null that switching quiet off leaves behind.
        return testing::query(*app_.state.db,
                              "SELECT ifnull(MAX(value), 'none') FROM settings WHERE key = 'quiet_until'");
    };
    handle_tray_menu("quiet_menu", *tray_);
    EXPECT_EQ(quiet_until(), "none");
    handle_tray_menu("quiet_240", *tray_);
    EXPECT_EQ(quiet_until(), "\"2026-05-07T17:20:12+00:00\"");
    handle_tray_menu("quiet_60", *tray_);
    // The latest choice wins even when it ends sooner: one hour replaces the four hours chosen
    // before.
    EXPECT_EQ(quiet_until(), "\"2026-05-07T14:20:12+00:00\"");
    handle_tray_menu("quiet_off", *tray_);
    EXPECT_EQ(quiet_until(), "null");
    EXPECT_THAT(received(), ::testing::IsEmpty()) << "the scheduler is not involved";
}

TEST_F(TrayDispatch, DismissAndUndoWorkOnTheNewestGlow) {
    handle_tray_menu("dismiss_current", *tray_);  // nothing on screen: nothing happens
    handle_tray_menu("undo_last", *tray_);
    {
        // The inner block gives up the connection before the overlay is put to work. The glow
        // below refers to the reminder and the firing inserted here, both by id 1.
        auto c = tray_->state.db->acquire().value();
        ASSERT_TRUE(c->exec(
            "INSERT INTO reminders (name, cron_expr, glow_style_id, created_at, updated_at) "
            "VALUES ('r', '* * * * *', 1, 'x', 'x'); INSERT INTO firings (reminder_id, fired_at) VALUES (1, 'x')"));
    }
    ASSERT_TRUE(tray_->state.overlay->spawn_for_firing(1, 1));
    handle_tray_menu("dismiss_current", *tray_);
    EXPECT_FALSE(tray_->state.overlay->active(1));
    handle_tray_menu("undo_last", *tray_);
    // Undo brings back the glow under the same id that was dismissed.
    EXPECT_TRUE(tray_->state.overlay->active(1));
}

}  // namespace
}  // namespace tirvel
