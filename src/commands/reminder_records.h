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
#include "support/time.h"

namespace tirvel {

// A reminder as the commands receive it: create_reminder's NewReminder, update_reminder's UpdateReminder, and each
// record of an imported file.
struct ReminderInput {
    std::int64_t id = 0;  // update only
    bool enabled = true;  // update and import only
    std::string name;
    std::string cron_expr;
    std::optional<std::int64_t> timeout_seconds;
    std::optional<std::string> time_zone;  // IANA name: the schedule is read in its wall-clock time; none: UTC
    GlowStyle style;
};

// A NewReminder (or, with `update`, an UpdateReminder) argument; a plain-text rejection when malformed.
std::expected<ReminderInput, std::string> read_reminder(const Json& args, std::string_view key,
                                                        std::string_view command, bool update);

// The checks made before any database work: cron first, then its time zone, then the style's name position, then
// the reminder's own values, then the rest of the style.
std::optional<CommandError> validate(const ReminderInput& in);

// Inserts the reminder (enabled, or as `in.enabled` says) with a style of its own, in one transaction; its id.
Result<std::int64_t> insert_reminder(db::Connection& c, const ReminderInput& in, const std::string& now);
// All of them in one transaction: every one is added, or none.
Status insert_reminders(db::Connection& c, const std::vector<ReminderInput>& reminders, const std::string& now);

// Every reminder, oldest first, as list_reminders answers: with its style, its time zone and "next_occurrence", the
// enabled reminder's next due instant after `now` (RFC 3339), null when disabled or never due.
Result<Json> list_reminder_rows(db::Connection& c, UtcTime now);

}  // namespace tirvel
