/*
 * Builds the tray menu as plain data and carries out the item that was picked. The two halves are
 * tied together only by the id texts, so an item added to the menu needs a branch with the same id
 * in the handler. Pausing and resuming go straight to the scheduler as signals, while work on
 * glows, new reminders and quiet time is posted to the executor. Showing the settings and quitting
 * run on the calling thread.
 */
#include "tray/menu.h"

#include "app/quiet.h"
#include "app/snooze.h"
#include "commands/reminder_records.h"
#include "overlay/dismiss_history.h"
#include "support/log.h"

namespace tirvel {

namespace {

// Lies under the "tirvel_lib" target, so a log filter directive for that prefix covers these
// messages too.
constexpr std::string_view kTarget = "tirvel_lib::tray";

TrayMenuEntry item(std::string id, std::string label) {
    return {TrayMenuEntry::Kind::item, std::move(id), std::move(label), {}};
}
TrayMenuEntry separator() {
    return {TrayMenuEntry::Kind::separator, "", "", {}};
}

// The minutes an item's id ends with ("remind_in_15" → 15).
std::chrono::minutes minutes_of(std::string_view id) {
    // Takes what follows the last underscore, so "snooze_glow_10" gives 10. std::stoi throws when
    // no number is there, which is why callers match the id against known ones first.
    return std::chrono::minutes(std::stoi(std::string(id.substr(id.rfind('_') + 1))));
}

}  // namespace

std::vector<TrayMenuEntry> tray_menu(const NowState& now_state, UtcTime now, const TimeZone& computer) {
    auto until = [&](UtcTime t) { return "until " + local_time_text(t, now, computer); };
    const PauseState& pause = now_state.pause;
    TrayMenuEntry pause_menu{TrayMenuEntry::Kind::submenu,
                             "pause_menu",
                             "Pause reminders",
                             {item("snooze_15", "Snooze 15 minutes"), item("snooze_30", "Snooze 30 minutes"),
                              item("snooze_60", "Snooze 1 hour"), item("pause_all", "Pause indefinitely")}};
    // A pause with an end reads like "Paused until 15:00", one without reads "Paused until
    // resumed".
    if (pause.kind != PauseState::Kind::running) {
        pause_menu.label = "Paused " + (pause.kind == PauseState::Kind::until ? until(pause.until) : "until resumed");
        pause_menu.checked = true;
        // Relies on "pause_all" being the last child in the list above.
        pause_menu.children.back().checked = pause.kind == PauseState::Kind::indefinite;
    }
    TrayMenuEntry quiet_menu{TrayMenuEntry::Kind::submenu,
                             "quiet_menu",
                             "Quiet (glows without sound or notification)",
                             {item("quiet_60", "For 1 hour"), item("quiet_240", "For 4 hours"),
                              item("quiet_off", "Sound and notifications back on")}};
    // Having a value is enough to show the check mark; the time is not compared with `now` here.
    if (now_state.quiet_until) {
        quiet_menu.label = "Quiet " + until(*now_state.quiet_until) + " (glows without sound or notification)";
        quiet_menu.checked = true;
    }
    return {
        item("open_settings", "Open Tirvel"),
        separator(),
        item("dismiss_current", "Dismiss current glow"),
        item("undo_last", "Undo last dismiss"),
        {TrayMenuEntry::Kind::submenu,
         "snooze_glow_menu",
         "Snooze this reminder",
         {item("snooze_glow_5", "5 minutes"), item("snooze_glow_10", "10 minutes"),
          item("snooze_glow_30", "30 minutes")}},
        separator(),
        {TrayMenuEntry::Kind::submenu,
         "remind_menu",
         "Remind me in…",
         {item("remind_in_5", "5 minutes"), item("remind_in_15", "15 minutes"), item("remind_in_30", "30 minutes"),
          item("remind_in_60", "1 hour")}},
        std::move(pause_menu),
        item("resume_all", "Resume reminders"),
        std::move(quiet_menu),
        separator(),
        item("quit", "Quit"),
    };
}

void handle_tray_menu(std::string_view id, const TrayContext& tray) {
    const auto& state = tray.state;
    // Sends the scheduler an end time, not a length: 15 minutes picked at 14:45 becomes 15:00. It
    // captures by reference, so it may only be called before the handler returns, not from a
    // posted task.
    auto snooze = [&](std::chrono::minutes by) {
        state.scheduler_tx->send(SchedulerSignal::snooze_until(tray.clock->utc_now() + by));
    };
    if (id == "open_settings") {
        tray.show_settings();
    } else if (id == "dismiss_current") {
        // The posted tasks hold their own copies of the state and the clock pointer, because they
        // may run after this call has returned. Nobody is left to receive an error by then, so
        // failures go to the log.
        tray.executor.post([state, clock = tray.clock] {
            auto r = dismiss_by_user(*state.overlay, *state.dismiss_history, *clock, "tray");
            if (!r) logging::log(kTarget, logging::Level::warn, "tray dismiss failed: ", r.error().what());
        });
    } else if (id == "undo_last") {
        tray.executor.post([state, clock = tray.clock] {
            auto r = undo_newest_dismissal(*state.overlay, *state.dismiss_history, *clock, *state.db);
            if (!r) logging::log(kTarget, logging::Level::warn, "tray undo failed: ", r.error().what());
        });
    } else if (id == "snooze_glow_5" || id == "snooze_glow_10" || id == "snooze_glow_30") {
        // Worked out before posting, since `id` is only a view and its text may be gone when the
        // task runs.
        std::chrono::minutes by = minutes_of(id);
        tray.executor.post([state, clock = tray.clock, by] {
            auto r = snooze_current_glow(state, *clock, by);
            if (!r) logging::log(kTarget, logging::Level::warn, "tray snooze failed: ", r.error().what());
        });
    } else if (id == "remind_in_5" || id == "remind_in_15" || id == "remind_in_30" || id == "remind_in_60") {
        std::chrono::minutes in = minutes_of(id);
        tray.executor.post([state, clock = tray.clock, in] {
            auto now = clock->utc_now();
            // Drops the fraction of a second before adding: 14:07:12.8 and 15 minutes give
            // 14:22:12. The delay counts from when the task runs.
            auto at = std::chrono::floor<std::chrono::seconds>(now) + in;
            auto c = state.db->acquire();
            // A failure to get a connection is turned into a CommandError, so that one check below
            // handles both kinds of failure.
            auto id = c ? add_reminder_due_once(**c, std::string(kDefaultReminderName), at, now)
                        : std::unexpected(CommandError::from(c.error()));
            if (!id) {
                logging::log(kTarget, logging::Level::warn, "tray reminder failed: ", id.error().message);
                return;
            }
            logging::log(kTarget, logging::Level::info, "tray: reminder ", *id, " due once at ", format_rfc3339(at));
            // Sent only after the reminder was added; a failure has already returned above.
            state.scheduler_tx->send(SchedulerSignal::reminders_changed());
        });
    } else if (id == "quiet_60" || id == "quiet_240" || id == "quiet_off") {
        // "quiet_off" is singled out first because it ends in no number; it passes on no duration,
        // while "quiet_240" passes on 240 minutes.
        auto for_ = id == "quiet_off" ? std::nullopt : std::optional(minutes_of(id));
        tray.executor.post([state, clock = tray.clock, for_] {
            if (auto r = set_quiet(state, *clock, for_); !r)
                logging::log(kTarget, logging::Level::warn, "tray quiet failed: ", r.error().what());
        });
    } else if (id == "snooze_15") {
        snooze(std::chrono::minutes(15));
    } else if (id == "snooze_30") {
        snooze(std::chrono::minutes(30));
    } else if (id == "snooze_60") {
        snooze(std::chrono::minutes(60));
    } else if (id == "pause_all") {
        state.scheduler_tx->send(SchedulerSignal::pause_indefinite());
    } else if (id == "resume_all") {
        state.scheduler_tx->send(SchedulerSignal::resume());
    } else if (id == "quit") {
        tray.quit();
    }
}

}  // namespace tirvel
