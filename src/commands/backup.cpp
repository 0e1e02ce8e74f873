// Backups of the reminders and their glow styles (not the statistics, not the settings): a JSON file with a format
// version, written by export_reminders and read back by import_reminders.
#include <set>
#include <tuple>
#include <utility>

#include "commands/args.h"
#include "commands/commands.h"
#include "commands/reminder_records.h"
#include "support/json_text.h"

namespace tirvel {

namespace {

// Export writes this mark and plan_import() demands it, so changing it would make every file
// exported before unreadable.
constexpr std::string_view kFormat = "tirvel-reminders";
// The newest version that can be read as well as the one written. After raising it, files with
// lower versions still pass the check, so plan_import() must go on understanding them.
constexpr std::int64_t kVersion = 1;

// A listed reminder as a NewReminder (the file's record): the style with edges as an array and pulse as a boolean.
Json record_of(const Json& row) {
    // A copy, since the listed row is const and the style is reshaped below. The row must have
    // every member read here: operator[] on a const object does not allow for an absent key.
    Json style = row["glow_style"];
    // The file describes the style by its content, so the id it has in this database is left out.
    style.erase("id");
    // The row holds the edges as JSON text, so the string ["top","left"] becomes a real array of
    // two strings. With exceptions turned off, unreadable text gives a discarded value instead of
    // a throw.
    style["edges"] = Json::parse(style["edges"].get<std::string>(), nullptr, false);
    // The row has 0 or 1, but reading a style back with args::get_or<bool> accepts only a boolean.
    style["pulse"] = style["pulse"] == 1;
    Json record = {{"name", row["name"]},
                   {"cron_expr", row["cron_expr"]},
                   {"time_zone", row["time_zone"]},
                   {"timeout_seconds", row["timeout_seconds"]},
                   {"enabled", row["enabled"] == 1},
                   {"glow_style", std::move(style)}};
    // Only when set: a file of reminders without them reads as before.
    if (!row["once_at"].is_null()) record["once_at"] = row["once_at"];
    if (row["play_sound"] == true) record["play_sound"] = true;
    if (row["send_notification"] == true) record["send_notification"] = true;
    return record;
}

// Gives each refusal of a file the general kind "error", so that only the message tells them
// apart.
CommandError refused(std::string message) {
    return CommandError{"error", std::move(message)};
}

// What an import would do, worked out without writing: the preview reports it and the real import
// carries it out.
struct ImportPlan {
    std::vector<ReminderInput> added;
    std::int64_t skipped = 0;  // already there: the same name, schedule (or instant) and time zone ("" for UTC)
};

// Every record read and checked as create_reminder checks it, before anything is written.
std::expected<ImportPlan, CommandError> plan_import(const std::string& text, const Json& existing) {
    // The parse does not throw; bad JSON comes back discarded. The order of the tests matters,
    // because value() throws when called on something other than an object.
    auto doc = Json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object() || doc.value("format", Json()) != kFormat) {
        return std::unexpected(refused("this is not a file of Tirvel reminders"));
    }
    auto version = doc.value("version", Json());
    // The type is tested before the number is read, so "1" and 1.0 are refused here, as are 0 and
    // an absent version.
    if (!version.is_number_integer() || version.get<std::int64_t>() < 1) {
        return std::unexpected(refused("the file has no valid format version"));
    }
    if (version.get<std::int64_t>() > kVersion) {
        return std::unexpected(refused("the file was written by a newer Tirvel (format version " +
                                       std::to_string(version.get<std::int64_t>()) +
                                       "); this version reads format version " + std::to_string(kVersion)));
    }
    auto records = doc.value("reminders", Json());
    if (!records.is_array()) return std::unexpected(refused("the file has no list of reminders"));

    // Identity of a reminder: name, schedule, time zone and single instant, with null turned into
    // an empty string so that rows and records compare alike. The same name with another schedule
    // is therefore a different reminder.
    std::set<std::tuple<std::string, std::string, std::string, std::string>> known;
    auto text_or_empty = [](const Json& v) { return v.is_string() ? v.get<std::string>() : std::string(); };
    for (const auto& row : existing) {
        known.emplace(row["name"], row["cron_expr"], text_or_empty(row["time_zone"]), text_or_empty(row["once_at"]));
    }
    ImportPlan plan;
    // The first bad record refuses the whole file; the message counts from 1, so records[0] is
    // "reminder 1".
    for (std::size_t i = 0; i < records.size(); ++i) {
        std::string which = "reminder " + std::to_string(i + 1);
        // The record is wrapped as the argument `reminder`, the shape in which read_reminder()
        // looks it up by key.
        auto in = read_reminder(Json{{"reminder", records[i]}}, "reminder", "import_reminders", false);
        if (!in) return std::unexpected(refused(which + ": " + in.error()));
        // An absent `enabled` means true. A null one is present and not a boolean, so it is
        // refused.
        if (auto enabled = records[i].value("enabled", Json(true)); enabled.is_boolean()) {
            in->enabled = enabled.get<bool>();
        } else {
            return std::unexpected(refused(which + ": invalid enabled: " + json_excerpt(enabled) + " (true or false)"));
        }
        if (auto invalid = validate(*in, std::nullopt))
            return std::unexpected(refused(which + ": " + invalid->message));
        // Accepted records join the set too, so duplicates within the file are caught as well: of
        // two equal new records the first is added and the second skipped. The key must be built
        // before `in` is moved from below.
        if (!known.emplace(in->name, in->cron_expr, in->time_zone.value_or(""), stored_once_at(*in).value_or(""))
                 .second) {
            ++plan.skipped;
            continue;
        }
        plan.added.push_back(std::move(*in));
    }
    return plan;
}

}  // namespace

// The handlers capture their own copies of the state and the clock, so they do not depend on `ctx`
// after registration.
void register_backup_commands(CommandRouter& router, const CommandContext& ctx) {
    auto state = ctx.state;
    auto clock = ctx.clock;

    router.add("export_reminders", CommandRouter::Runs::on_executor,
               [state, clock](const Json&) -> std::expected<BoundCall, std::string> {
                   return [state, clock] {
                       return with_connection(*state.db, [&](db::Connection& c) -> CommandResult {
                           // A failed read ends the export with an error, so a partial list is
                           // never returned as a backup.
                           auto rows = list_reminder_rows(c, clock->utc_now());
                           if (!rows) return std::unexpected(CommandError::from(rows.error()));
                           Json reminders = Json::array();
                           for (const auto& row : *rows) reminders.push_back(record_of(row));
                           return Json{{"format", kFormat},
                                       {"version", kVersion},
                                       {"exported_at", format_rfc3339(clock->utc_now())},
                                       {"reminders", std::move(reminders)}};
                       });
                   };
               });

    // `text`: the file's contents. Without `apply` it only says what would happen: {"added": [names], "skipped": n};
    // with it, the reminders are added in one transaction and it answers {"added": n, "skipped": n}.
    router.add("import_reminders", CommandRouter::Runs::on_executor,
               [state, clock](const Json& a) -> std::expected<BoundCall, std::string> {
                   auto text = args::get<std::string>(a, "text", "import_reminders");
                   if (!text) return std::unexpected(text.error());
                   // `apply` has no default: leaving it out is an error, so a caller must say
                   // whether it wants a preview or a change.
                   auto apply = args::get<bool>(a, "apply", "import_reminders");
                   if (!apply) return std::unexpected(apply.error());
                   return [state, clock, text = *text, apply = *apply] {
                       return with_connection(*state.db, [&](db::Connection& c) -> CommandResult {
                           // The plan is made anew on every call, against the rows as they are
                           // now. An import after a preview can therefore add fewer or more than
                           // the preview listed if reminders changed in between.
                           auto existing = list_reminder_rows(c, clock->utc_now());
                           if (!existing) return std::unexpected(CommandError::from(existing.error()));
                           auto plan = plan_import(text, *existing);
                           if (!plan) return std::unexpected(plan.error());
                           // The preview leaves here, before the insert and the signal.
                           if (!apply) {
                               Json names = Json::array();
                               for (const auto& in : plan->added) names.push_back(in.name);
                               return Json{{"added", std::move(names)}, {"skipped", plan->skipped}};
                           }
                           if (auto r = insert_reminders(c, plan->added, format_rfc3339(clock->utc_now())); !r) {
                               return std::unexpected(CommandError::from(r.error()));
                           }
                           // Sent only after the insert succeeded, so the scheduler is not told of
                           // reminders that were not stored, and not at all when everything was
                           // skipped. For three valid records of which one exists already, the
                           // answer is {"added": 2, "skipped": 1}.
                           if (!plan->added.empty()) state.scheduler_tx->send(SchedulerSignal::reminders_changed());
                           return Json{{"added", plan->added.size()}, {"skipped", plan->skipped}};
                       });
                   };
               });
}

}  // namespace tirvel
