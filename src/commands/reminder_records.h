#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/router.h"
#include "db/sqlite.h"
#include "overlay/glow_style.h"
#include "scheduler/time_zone.h"
#include "support/time.h"

namespace tirvel {

// A reminder as the commands receive it: create_reminder's NewReminder, update_reminder's UpdateReminder, and each
// record of an imported file.
struct ReminderInput {
    std::int64_t id = 0;  // update only
    bool enabled = true;  // update and import only
    std::string name;
    std::string cron_expr;               // "" for a reminder due once
    std::optional<std::string> once_at;  // RFC 3339: due once, at that instant, instead of by cron_expr
    std::optional<std::int64_t> timeout_seconds;
    std::optional<std::string> time_zone;  // IANA name: the schedule is read in its wall-clock time; none: UTC
    GlowStyle style;
    bool play_sound = false;         // a soft sound when the glow shows
    bool send_notification = false;  // a desktop notification while the glow is on screen
};

// A NewReminder (or, with `update`, an UpdateReminder) argument; a plain-text rejection when malformed.
std::expected<ReminderInput, std::string> read_reminder(const Json& args, std::string_view key,
                                                        std::string_view command, bool update);

// The checks made before any database work: cron (or the instant of a reminder due once) first, then its time zone,
// then the style's name position, then the reminder's own values, then the rest of the style. Given `now` (a create
// or an update, not an import, where a reminder missed meanwhile fires late), an enabled reminder due once must be
// due after it.
std::optional<CommandError> validate(const ReminderInput& in, std::optional<UtcTime> now);

// The instant of a reminder due once, as stored: whole seconds, UTC.
std::optional<std::string> stored_once_at(const ReminderInput& in);

// Inserts the reminder (enabled, or as `in.enabled` says) with a style of its own, in one transaction; its id.
Result<std::int64_t> insert_reminder(db::Connection& c, const ReminderInput& in, const std::string& now);
// All of them in one transaction: every one is added, or none.
Status insert_reminders(db::Connection& c, const std::vector<ReminderInput>& reminders, const std::string& now);

// The name of a reminder due once made without one (by --remind, or the tray).
inline constexpr std::string_view kDefaultReminderName = "Reminder";

// A reminder due once at `at`, named `name`, with a style of its own holding the first (seeded) glow style's values,
// checked as create_reminder checks one; its id. For the command line's --remind and the tray's "Remind me in…".
std::expected<std::int64_t, CommandError> add_reminder_due_once(db::Connection& c, const std::string& name, UtcTime at,
                                                                UtcTime now);

// Every reminder, oldest first, as list_reminders answers: with its style, its time zone, "once_at" (null for a
// scheduled one), "next_occurrence", the enabled reminder's next due instant after `now` (RFC 3339; a reminder due
// once, its instant even when past: it fires as soon as it can), null when disabled or never due, "next", that
// instant as describe_occurrence writes it, "done", whether a reminder due once has fired (and was switched off),
// "late", whether it fired a minute or more after its instant (missed while the program did not run), and
// "zone_error", why its zone keeps it from firing (null when nothing does), and its extras "play_sound" and
// "send_notification".
Result<Json> list_reminder_rows(db::Connection& c, UtcTime now);

// A due instant as the settings page shows it, written here so that what is shown is what fires:
// {"at": RFC 3339, "local": the computer's wall clock ("Tue 15 Dec, 10:00"), "offset": its UTC offset then
// ("UTC+01:00"), "zone": the wall clock in the reminder's zone when that is another ("Tue 15 Dec, 18:00 Asia/Tokyo";
// else null), "utc": "09:00 UTC" ("Mon 23:00 UTC" when the UTC day is another)}.
Json describe_occurrence(UtcTime at, const std::optional<std::string>& reminder_zone, const TimeZone& computer);

// The computer's zone now (it may change while the program runs); UTC when its name is not in the database.
TimeZone computer_zone();

// An instant on the computer's wall clock, as the program writes it for a person: "15:00" on the day of `now`,
// "Tue 15 Dec, 10:00" on another.
std::string local_time_text(UtcTime at, UtcTime now, const TimeZone& computer);

}  // namespace tirvel
