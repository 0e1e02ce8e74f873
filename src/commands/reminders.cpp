/*
 * Reads reminders from the page's JSON, checks them, stores them with their glow styles in the
 * database, and answers the page's commands on them. Each command works in two steps: the outer
 * lambda only reads arguments and reports a bad one as plain text, and the call it returns does
 * the work and reports a CommandError. For a create or an update the path is read_reminder(),
 * validate(), then one transaction that writes both the reminder and its style row, then a signal
 * that makes the scheduler rebuild. Listing goes the other way: stored rows are joined with their
 * style and completed with values worked out from the current time, such as the next due instant.
 * Instants are kept in UTC and turned into wall-clock time only to be shown.
 */
#include <cstdio>
#include <cstdlib>

#include "commands/args.h"
#include "commands/commands.h"
#include "commands/glow_style_input.h"
#include "commands/reminder_records.h"
#include "scheduler/cron.h"
#include "scheduler/typed_time.h"
#include "support/json_text.h"
#include "support/text.h"

namespace tirvel {

namespace {

// Overlay failures reach the page by their outermost message only ("loading reminder 7").
CommandResult overlay_outcome(const Status& status) {
    if (!status) return std::unexpected(CommandError{"error", status.error().message()});
    // Success carries no value, so the page gets a JSON null.
    return nullptr;
}

}  // namespace

// Turns the object under `key` into a ReminderInput and stops at the first field that cannot be
// read. Only shape and type are looked at here; whether the values make sense is for validate().
// `id` and `enabled` are required for an update and not read at all otherwise, so on a create both
// keep the defaults of ReminderInput.
std::expected<ReminderInput, std::string> read_reminder(const Json& args, std::string_view key,
                                                        std::string_view command, bool update) {
    auto record = args::get<Json>(args, key, command);
    if (!record) return std::unexpected(record.error());
    // Checked before any field is looked up by name, so that a number or a list is reported as the
    // wrong kind of argument and not as a missing field.
    if (!record->is_object()) {
        return std::unexpected("invalid args `" + std::string(key) + "` for command `" + std::string(command) +
                               "`: expected an object, found " + json_text(*record));
    }
    ReminderInput in;
    if (update) {
        auto id = args::get<std::int64_t>(*record, "id", command);
        if (!id) return std::unexpected(id.error());
        auto enabled = args::get<bool>(*record, "enabled", command);
        if (!enabled) return std::unexpected(enabled.error());
        in.id = *id;
        in.enabled = *enabled;
    }
    auto name = args::get<std::string>(*record, "name", command);
    if (!name) return std::unexpected(name.error());
    auto once = args::get<std::optional<std::string>>(*record, "once_at", command);  // absent or null: scheduled
    if (!once) return std::unexpected(once.error());
    // Must be set before cron_expr is read, because the next statement decides by in.once_at
    // whether the expression may be missing.
    in.once_at = std::move(*once);
    // With once_at given, a missing cron_expr becomes "", which is what validate() asks of a
    // reminder due once. Without it the field is required, so a record with neither of the two is
    // refused here.
    auto cron = in.once_at ? args::get_or<std::string>(*record, "cron_expr", command, "")
                           : args::get<std::string>(*record, "cron_expr", command);
    if (!cron) return std::unexpected(cron.error());
    auto timeout = args::get<std::optional<std::int64_t>>(*record, "timeout_seconds", command);
    if (!timeout) return std::unexpected(timeout.error());
    auto zone = args::get<std::optional<std::string>>(*record, "time_zone", command);  // absent: UTC
    if (!zone) return std::unexpected(zone.error());
    in.time_zone = std::move(*zone);
    auto style_value = args::get<Json>(*record, "glow_style", command);
    if (!style_value) return std::unexpected(style_value.error());
    // The style is read as raw JSON first and then by its own reader, which gets the field name so
    // that it can name it in an error.
    auto style = read_new_glow_style(*style_value, "glow_style", command);
    if (!style) return std::unexpected(style.error());
    // Absent: off, as for every reminder saved before these extras.
    auto sound = args::get_or<bool>(*record, "play_sound", command, false);
    if (!sound) return std::unexpected(sound.error());
    auto notification = args::get_or<bool>(*record, "send_notification", command, false);
    if (!notification) return std::unexpected(notification.error());
    in.play_sound = *sound;
    in.send_notification = *notification;
    in.name = std::move(*name);
    in.cron_expr = std::move(*cron);
    in.timeout_seconds = *timeout;
    in.style = std::move(*style);
    return in;
}

namespace {

// None, or an IANA name the zone database knows.
std::string unknown_zone_text(const std::string& zone) {
    return "Time zone " + zone + " is not known on this computer: this reminder does not fire";
}

// Gives nothing when the zone is acceptable, an absent one included, and an error when the zone
// database cannot resolve the name. The lookup result itself is dropped: the zone is stored by
// name and looked up again at each use.
std::optional<CommandError> check_time_zone(const std::optional<std::string>& zone) {
    if (!zone) return std::nullopt;
    if (auto named = TimeZone::named(*zone); !named) {
        return CommandError{"error", "invalid time_zone: " + named.error().what()};
    }
    return std::nullopt;
}

}  // namespace

// The form of once_at that goes into the database: the same instant, cut to whole seconds and
// written by format_rfc3339(). "2027-01-05T10:00:00.750+01:00" is stored as the instant 09:00:00
// UTC. As the text depends only on the instant, rewrite_reminder() can compare it with the stored
// text, and the same time typed with another offset is not taken for a new schedule. Text that
// does not parse gives none, so validate() has to run first if it is to be reported.
std::optional<std::string> stored_once_at(const ReminderInput& in) {
    if (!in.once_at) return std::nullopt;
    auto at = parse_rfc3339(*in.once_at);
    if (!at) return std::nullopt;
    return format_rfc3339(std::chrono::floor<std::chrono::seconds>(*at));
}

// Gives the first problem found, or nothing when the reminder may be stored. A reminder is either
// due once or scheduled: with once_at the cron expression must be empty, without it the expression
// must be valid. Passing no `now` leaves out the check that the time is still ahead.
std::optional<CommandError> validate(const ReminderInput& in, std::optional<UtcTime> now) {
    if (in.once_at) {
        auto at = parse_rfc3339(*in.once_at);
        if (!at) return CommandError{"error", "invalid once_at: " + json_excerpt(Json(*in.once_at)) + " (RFC 3339)"};
        if (!in.cron_expr.empty()) {
            return CommandError{"error", "invalid cron_expr: a reminder due once has no schedule (\"\")"};
        }
        // The time is cut to whole seconds as stored_once_at() does, so what is checked is what
        // will be stored. Typed as 10:00:00.900 at 10:00:00.500 it looks ahead, but would be
        // stored as 10:00:00, which has passed, so it is refused. A reminder that is switched off
        // is let through, so one that has already fired can still be renamed or restyled.
        if (now && in.enabled && std::chrono::floor<std::chrono::seconds>(*at) <= *now) {
            return CommandError{"error", "invalid once_at: " + json_excerpt(Json(*in.once_at)) + " has passed"};
        }
    } else if (auto valid = validate_cron(in.cron_expr); !valid) {
        return CommandError{"error", valid.error().what()};
    }
    if (auto zone = check_time_zone(in.time_zone)) return zone;
    if (auto position = check_name_position(in.style)) return position;
    if (auto fields = check_reminder_fields(in.name, in.timeout_seconds)) return fields;
    return check_glow_style(in.style);
}

namespace {

template <class T>
Json or_null(const std::optional<T>& v) {
    return v ? Json(*v) : Json(nullptr);
}

// The eleven style values, bound as ?1 … ?11 in the order of the insert and update statements.
void bind_style(db::Statement& stmt, const GlowStyle& g) {
    // Fills ?1 to ?5; the binds below continue at 6 by explicit number. Both SQL statements that
    // use this must keep the style columns in this order, and the update puts its own extra value,
    // the row id, at ?12.
    stmt.bind_all(g.edges, g.size_px, g.color, g.opacity, g.pulse);
    // No period is stored as SQL NULL, and so is no name colour below. Each branch binds the
    // parameter, so none depends on what an unbound one would hold.
    if (g.pulse_period_ms) {
        stmt.bind(6, *g.pulse_period_ms);
    } else {
        stmt.bind(6, nullptr);
    }
    stmt.bind(7, g.completion_effect).bind(8, g.fade_in_ms).bind(9, g.fade_out_ms).bind(10, g.name_position);
    if (g.name_color) {
        stmt.bind(11, *g.name_color);
    } else {
        stmt.bind(11, nullptr);
    }
}

// Binds the value, or SQL NULL when there is none.
template <class T>
void bind_optional(db::Statement& stmt, int index, const std::optional<T>& v) {
    if (v) {
        stmt.bind(index, *v);
    } else {
        stmt.bind(index, nullptr);
    }
}

// Runs a statement with RETURNING id and gives the id.
Result<std::int64_t> returning_id(db::Statement& stmt) {
    auto row = stmt.step();
    if (!row) return std::unexpected(row.error());
    // A statement that ran but returned no row has no id to give, so this counts as a failure and
    // not as id 0.
    if (!*row) return fail(std::string(kRowNotFound));
    // Copied out before run(), since a column can be read only while its row is the current one.
    std::int64_t id = stmt.int64(0);
    if (auto done = stmt.run(); !done) return std::unexpected(done.error());
    return id;
}

// Writes the style row first, because the reminder row needs its id, and gives the reminder's id.
// It opens no transaction: the caller must hold one, or a failure of the second insert would leave
// a style that no reminder uses. Each call makes a new style row, so reminders added here never
// share one.
Result<std::int64_t> insert_rows(db::Connection& c, const ReminderInput& in, const std::string& now) {
    auto style_stmt = c.prepare(
        "INSERT INTO glow_styles (edges, size_px, color, opacity, pulse, pulse_period_ms, completion_effect, "
        "fade_in_ms, fade_out_ms, name_position, name_color) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11) "
        "RETURNING id");
    if (!style_stmt) return std::unexpected(style_stmt.error());
    bind_style(*style_stmt, in.style);
    auto style_id = returning_id(*style_stmt);
    if (!style_id) return style_id;
    // The parameter numbers do not follow the column order: `enabled` is ?7 between ?4 and ?5, and
    // ?5 is used twice, so a new reminder has equal created_at and updated_at. A new column needs
    // a new number and a matching bind below.
    auto reminder_stmt = c.prepare(
        "INSERT INTO reminders (name, cron_expr, timeout_seconds, glow_style_id, enabled, created_at, updated_at, "
        "time_zone, once_at, play_sound, send_notification) VALUES (?1, ?2, ?3, ?4, ?7, ?5, ?5, ?6, ?8, ?9, ?10) "
        "RETURNING id");
    if (!reminder_stmt) return std::unexpected(reminder_stmt.error());
    reminder_stmt->bind_all(in.name, in.cron_expr);
    bind_optional(*reminder_stmt, 3, in.timeout_seconds);
    reminder_stmt->bind(4, *style_id).bind(5, now);
    bind_optional(*reminder_stmt, 6, in.time_zone);
    reminder_stmt->bind(7, in.enabled ? 1 : 0);
    bind_optional(*reminder_stmt, 8, stored_once_at(in));
    reminder_stmt->bind(9, in.play_sound ? 1 : 0).bind(10, in.send_notification ? 1 : 0);
    return returning_id(*reminder_stmt);
}

}  // namespace

// Adds one reminder with its style. The commit comes only after both inserts succeeded, and the id
// is given out only after the commit did. The scheduler is not told; that is left to the caller.
Result<std::int64_t> insert_reminder(db::Connection& c, const ReminderInput& in, const std::string& now) {
    auto tx = db::Transaction::begin(c);
    if (!tx) return std::unexpected(tx.error());
    auto id = insert_rows(c, in, now);
    if (!id) return id;
    if (auto r = tx->commit(); !r) return std::unexpected(r.error());
    return id;
}

// Adds all the reminders or none: one transaction spans the loop, and the first failure returns
// before the commit. Nothing is validated here, so callers must have done it. An empty list
// commits an empty transaction and succeeds.
Status insert_reminders(db::Connection& c, const std::vector<ReminderInput>& reminders, const std::string& now) {
    auto tx = db::Transaction::begin(c);
    if (!tx) return std::unexpected(tx.error());
    for (const auto& in : reminders) {
        if (auto id = insert_rows(c, in, now); !id) return std::unexpected(id.error());
    }
    return tx->commit();
}

// Builds a reminder due once from just a name and an instant, with the look of the glow style that
// has the lowest id, and sends it through the same validate() and insert_reminder() as the create
// command. The style's values are copied into a new row, so a later edit of this reminder leaves
// the original style as it is. No scheduler signal is sent from here.
std::expected<std::int64_t, CommandError> add_reminder_due_once(db::Connection& c, const std::string& name, UtcTime at,
                                                                UtcTime now) {
    std::int64_t style_id = 0;
    {
        // The block ends this read before insert_reminder() begins its write transaction. MIN
        // without GROUP BY gives exactly one row, even for an empty table, so only the error of
        // step() needs a check.
        auto seeded = c.prepare("SELECT MIN(id) FROM glow_styles");
        if (!seeded) return std::unexpected(CommandError::from(seeded.error()));
        if (auto row = seeded->step(); !row) return std::unexpected(CommandError::from(row.error()));
        style_id = seeded->int64(0);
    }
    auto style = load_glow_style(c, style_id);
    if (!style) return std::unexpected(CommandError::from(style.error()));
    ReminderInput in;
    in.name = name;
    in.once_at = format_rfc3339(at);
    in.style = *style;
    if (auto invalid = validate(in, now)) return std::unexpected(*invalid);
    auto id = insert_reminder(c, in, format_rfc3339(now));
    if (!id) return std::unexpected(CommandError::from(id.error()));
    return *id;
}

namespace {

// The reminder's style id, read inside the caller's write transaction: a read left open while a write begins
// would fail at once ("database is locked") whenever another connection wrote in between.
// None when there is no such reminder.
Result<std::optional<std::int64_t>> style_id_of(db::Connection& c, std::int64_t reminder_id) {
    auto stmt = c.prepare("SELECT glow_style_id FROM reminders WHERE id = ?1");
    if (!stmt) return std::unexpected(stmt.error());
    auto row = stmt->bind(1, reminder_id).step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::nullopt;
    return stmt->int64(0);
}

// Replaces a stored reminder and its style within one transaction. The style row is updated in
// place, so the reminder keeps its glow_style_id. The steps must stay in this order: the snooze
// check compares the new schedule with the old one, which is gone once the reminders row is
// updated. An unknown id fails before anything is written.
Status rewrite_reminder(db::Connection& c, const ReminderInput& in, const std::string& now) {
    auto tx = db::Transaction::begin(c);
    if (!tx) return std::unexpected(tx.error());
    auto style_id = style_id_of(c, in.id);
    if (!style_id) return std::unexpected(style_id.error());
    if (!*style_id) return fail(std::string(kRowNotFound));
    auto style_stmt = c.prepare(
        "UPDATE glow_styles SET edges = ?1, size_px = ?2, color = ?3, opacity = ?4, pulse = ?5, "
        "pulse_period_ms = ?6, completion_effect = ?7, fade_in_ms = ?8, fade_out_ms = ?9, name_position = ?10, "
        "name_color = ?11 WHERE id = ?12");
    if (!style_stmt) return std::unexpected(style_stmt.error());
    bind_style(*style_stmt, in.style);
    if (auto r = style_stmt->bind(12, **style_id).run(); !r) return r;
    // A snooze belongs to the reminder as it was: switched off or given another schedule, it has none.
    auto once_at = stored_once_at(in);
    // Drops the snooze when the new state is off (?2 = 0) or when the expression, zone or due time
    // differs from the stored row. IS NOT is used because it compares NULLs: going from no zone to
    // "Europe/Paris" counts as a change and NULL to NULL does not, while <> would give NULL in
    // both cases and keep the snooze. A changed name or style alone leaves the snooze in place.
    auto snoozes = c.prepare(
        "DELETE FROM snoozes WHERE reminder_id = ?1 AND (?2 = 0 OR EXISTS (SELECT 1 FROM reminders WHERE id = ?1 "
        "AND (cron_expr IS NOT ?3 OR time_zone IS NOT ?4 OR once_at IS NOT ?5)))");
    if (!snoozes) return std::unexpected(snoozes.error());
    snoozes->bind_all(in.id, in.enabled ? 1 : 0, in.cron_expr);
    bind_optional(*snoozes, 4, in.time_zone);
    bind_optional(*snoozes, 5, once_at);
    if (auto r = snoozes->run(); !r) return r;
    // Here ?6 is the id in the WHERE clause and the columns go on at ?7, so the binds below are
    // not in text order. created_at is left out on purpose of the column list: it keeps the time
    // of the insert, by which the list is sorted.
    auto reminder_stmt = c.prepare(
        "UPDATE reminders SET name = ?1, cron_expr = ?2, timeout_seconds = ?3, enabled = ?4, updated_at = ?5, "
        "time_zone = ?7, once_at = ?8, play_sound = ?9, send_notification = ?10 WHERE id = ?6");
    if (!reminder_stmt) return std::unexpected(reminder_stmt.error());
    reminder_stmt->bind_all(in.name, in.cron_expr);
    bind_optional(*reminder_stmt, 3, in.timeout_seconds);
    bind_optional(*reminder_stmt, 7, in.time_zone);
    bind_optional(*reminder_stmt, 8, once_at);
    reminder_stmt->bind(9, in.play_sound ? 1 : 0).bind(10, in.send_notification ? 1 : 0);
    if (auto r = reminder_stmt->bind(4, in.enabled ? 1 : 0).bind(5, now).bind(6, in.id).run(); !r) return r;
    return tx->commit();
}

constexpr std::string_view kOncePassed = "this reminder was due once and its time has passed: give it a new time";

// Whether the reminder is due once at an instant that is not after `now` (read inside the caller's transaction).
Result<bool> once_passed(db::Connection& c, std::int64_t id, UtcTime now) {
    auto stmt = c.prepare("SELECT once_at FROM reminders WHERE id = ?1 AND once_at IS NOT NULL");
    if (!stmt) return std::unexpected(stmt.error());
    auto row = stmt->bind(1, id).step();
    if (!row) return std::unexpected(row.error());
    // No row means a scheduled reminder or an unknown id; neither has a single instant that could
    // have passed.
    if (!*row) return false;
    auto at = parse_rfc3339(stmt->text(0));
    // A stored time that does not parse counts as passed, so the reminder cannot be switched on
    // without a new time. A time equal to `now` has passed too, in line with validate().
    return !at || *at <= now;
}

// The reminder and, unless another reminder or the seeded default uses it, its style: no style is left behind.
Status remove_reminder(db::Connection& c, std::int64_t id) {
    auto tx = db::Transaction::begin(c);
    if (!tx) return std::unexpected(tx.error());
    // Read first, because the link to the style exists only in the row deleted next.
    auto style_id = style_id_of(c, id);
    if (!style_id) return std::unexpected(style_id.error());
    if (!*style_id) return {};  // nothing to delete
    if (auto r = c.execute("DELETE FROM reminders WHERE id = ?1", id); !r) return r;
    // Runs after the reminder is gone; before that, the reminder's own row would satisfy the
    // EXISTS test and its style would stay. The style with the lowest id is kept even when unused,
    // since add_reminder_due_once() takes its look from it.
    if (auto r = c.execute("DELETE FROM glow_styles WHERE id = ?1 AND id <> (SELECT MIN(id) FROM glow_styles) AND "
                           "NOT EXISTS (SELECT 1 FROM reminders WHERE glow_style_id = ?1)",
                           **style_id);
        !r) {
        return r;
    }
    return tx->commit();
}

// The first `count` due instants after `now`; fewer when the schedule ends (or never fires).
std::vector<UtcTime> occurrences(const std::string& expression, const std::optional<std::string>& zone, UtcTime now,
                                 std::int64_t count) {
    std::vector<UtcTime> out;
    for (UtcTime after = now; static_cast<std::int64_t>(out.size()) < count;) {
        auto next = next_occurrence_after(expression, zone, after);
        // An ended schedule and a failed lookup both stop the walk; the instants found so far are
        // kept and no error is reported.
        if (!next) break;
        out.push_back(*next);
        after = *next;
    }
    return out;
}

// "Tue 15 Dec, 10:00", "Tue 15 Dec" or "10:00" of a wall-clock time.
std::string wall_text(UtcTime wall, bool day, bool time) {
    using namespace std::chrono;
    static constexpr const char* kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // `wall` is typed as UTC but already holds local clock fields, so no zone is applied here.
    // floor gives the start of the day for times before 1970 as well, where a plain cast would
    // round towards the next day.
    auto days = floor<std::chrono::days>(wall);
    year_month_day date{days};
    // Seconds are cut, not rounded: 10:00:59 reads "10:00".
    hh_mm_ss clock{floor<minutes>(wall - days)};
    char text[48];
    std::string out;
    if (day) {
        // c_encoding() counts from Sunday as 0, which fixes the order of kWeekdays; months count
        // from 1, hence the - 1.
        std::snprintf(text, sizeof text, "%s %u %s", kWeekdays[weekday{days}.c_encoding()],
                      static_cast<unsigned>(date.day()), kMonths[static_cast<unsigned>(date.month()) - 1]);
        out = text;
    }
    if (time) {
        std::snprintf(text, sizeof text, "%02d:%02d", static_cast<int>(clock.hours().count()),
                      static_cast<int>(clock.minutes().count()));
        out += (day ? ", " : "") + std::string(text);
    }
    return out;
}

// Writes a UTC offset with its sign taken apart from its digits, because division and remainder of
// a negative number would each carry a minus. For -12600 seconds: -210 minutes, sign '-', 210 / 60
// = 3 and 210 % 60 = 30, so "UTC-03:30".
std::string offset_text(std::chrono::seconds offset) {
    auto minutes = std::chrono::duration_cast<std::chrono::minutes>(offset).count();
    char text[48];
    std::snprintf(text, sizeof text, "UTC%c%02lld:%02lld", minutes < 0 ? '-' : '+',
                  static_cast<long long>(std::abs(minutes) / 60), static_cast<long long>(std::abs(minutes) % 60));
    return text;
}

Json described(const std::vector<UtcTime>& instants, const std::optional<std::string>& zone) {
    Json out = Json::array();
    // Looked up once for the whole list, not for each instant.
    TimeZone computer = computer_zone();
    for (UtcTime at : instants) out.push_back(describe_occurrence(at, zone, computer));
    return out;
}

}  // namespace

// The computer's zone, or UTC when its name cannot be resolved, so callers always have a zone to
// show times in. The fallback counts on the zone database knowing "UTC".
TimeZone computer_zone() {
    auto zone = TimeZone::named(TimeZone::system_zone_name());
    return zone ? *zone : TimeZone::named("UTC").value();
}

// Gives only the time for an instant that falls today and adds the day otherwise. Both instants
// are moved to the computer's zone before their dates are compared. At UTC+01:00, 23:30 UTC on 5
// January 2027 seen from 22:30 UTC the same day is already tomorrow, and reads "Wed 6 Jan, 00:30".
std::string local_time_text(UtcTime at, UtcTime now, const TimeZone& computer) {
    UtcTime wall = computer.wall_clock_at(at);
    bool today = std::chrono::floor<std::chrono::days>(wall) ==
                 std::chrono::floor<std::chrono::days>(computer.wall_clock_at(now));
    return wall_text(wall, !today, true);
}

// One instant in the forms the page shows. For 23:30 UTC on 5 January 2027 on a computer at
// UTC+01:00, "local" is "Wed 6 Jan, 00:30", "offset" is "UTC+01:00" and "utc" is "Tue 23:30 UTC".
// The offset is the one in force at that instant, so instants on either side of a clock change can
// differ.
Json describe_occurrence(UtcTime at, const std::optional<std::string>& reminder_zone, const TimeZone& computer) {
    auto offset = computer.offset_at(at);
    UtcTime local = at + offset;
    Json zone_text;
    // The reminder's own zone adds something only when it differs from the computer's. The names
    // are compared, not the offsets, so two zones with the same time are both shown. An unknown
    // zone leaves the text unset and is not an error here.
    if (reminder_zone && *reminder_zone != computer.name()) {
        if (auto zone = TimeZone::named(*reminder_zone)) {
            zone_text = wall_text(zone->wall_clock_at(at), true, true) + " " + *reminder_zone;
        }
    }
    // The weekday is put before the UTC time only when the UTC date differs from the local one;
    // the first three characters of the day text are that weekday.
    bool same_day = std::chrono::floor<std::chrono::days>(local) == std::chrono::floor<std::chrono::days>(at);
    return Json{
        {"at", format_rfc3339(at)},
        {"local", wall_text(local, true, true)},
        {"offset", offset_text(offset)},
        {"zone", zone_text},
        {"utc", (same_day ? "" : wall_text(at, true, false).substr(0, 3) + " ") + wall_text(at, false, true) + " UTC"}};
}

// Lists the reminders, oldest first, with their styles and the values derived from `now`. Columns
// are read by position, so the SELECT and the indexes below must change together: 0 to 7 are the
// reminder, 8 to 19 the style, 20 to 24 the rest. A new column is easiest to add at the end. One
// failing row fails the whole list.
Result<Json> list_reminder_rows(db::Connection& c, UtcTime now) {
    auto stmt = c.prepare(
        "SELECT r.id AS r_id, r.name AS name, r.cron_expr AS cron_expr, r.timeout_seconds AS timeout_seconds, "
        "r.glow_style_id AS glow_style_id, r.enabled AS enabled, r.created_at AS created_at, r.updated_at AS "
        "updated_at, g.id AS g_id, g.edges AS edges, g.size_px AS size_px, g.color AS color, g.opacity AS opacity, "
        "g.pulse AS pulse, g.pulse_period_ms AS pulse_period_ms, g.completion_effect AS completion_effect, "
        "g.fade_in_ms AS fade_in_ms, g.fade_out_ms AS fade_out_ms, g.name_position AS name_position, g.name_color "
        "AS name_color, r.time_zone AS time_zone, r.once_at AS once_at, (SELECT MAX(f.fired_at) FROM firings f "
        "WHERE f.reminder_id = r.id) AS fired_at, r.play_sound AS play_sound, r.send_notification AS "
        "send_notification FROM reminders r INNER JOIN glow_styles g ON g.id = "
        "r.glow_style_id ORDER BY r.created_at ASC");
    if (!stmt) return std::unexpected(stmt.error());
    Json out = Json::array();
    for (;;) {
        auto row = stmt->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) return out;
        const auto& s = *stmt;
        Json r = Json::object();
        r["id"] = s.int64(0);
        r["name"] = s.text(1);
        r["cron_expr"] = s.text(2);
        r["timeout_seconds"] = s.is_null(3) ? Json(nullptr) : Json(s.int64(3));
        r["glow_style_id"] = s.int64(4);
        // Passed on as the stored number, unlike play_sound and send_notification below, which
        // become booleans; the comparison with 1 further down relies on that.
        r["enabled"] = s.int64(5);
        r["created_at"] = s.text(6);
        r["updated_at"] = s.text(7);
        r["glow_style"] = to_json(glow_style_from_row(s, 8));
        auto zone = s.optional_text(20);
        r["time_zone"] = zone ? Json(*zone) : Json(nullptr);
        auto once_at = s.optional_text(21);
        r["once_at"] = once_at ? Json(*once_at) : Json(nullptr);
        bool enabled = r["enabled"] == 1;
        std::vector<UtcTime> next;
        // A scheduled reminder asks for one instant, or for none when it is off. A reminder due
        // once gives its stored instant while it is on, even if that has already passed.
        if (!once_at) {
            next = occurrences(r["cron_expr"], zone, now, enabled ? 1 : 0);
        } else if (auto at = parse_rfc3339(*once_at); at && enabled) {
            next.push_back(*at);
        }
        r["next_occurrence"] = next.empty() ? Json(nullptr) : Json(format_rfc3339(next[0]));
        r["next"] = next.empty() ? Json(nullptr) : described(next, zone)[0];
        // Done: switched off by its firing, the last one, at or after its instant; late: a minute or more after it.
        auto fired = s.is_null(22) ? Result<UtcTime>(fail("never fired")) : parse_rfc3339(s.text(22));
        // The made-up failures stand for "never fired" and "not due once", so the next test can
        // treat them like text that does not parse.
        auto once = once_at ? parse_rfc3339(*once_at) : Result<UtcTime>(fail("scheduled"));
        // Comparing with the due time keeps an old firing from counting after the reminder was
        // given a later time. Due at 10:00:00, last fired at 10:00:30 and now off, it is done and
        // not late; fired at 10:01:00, it is late as well.
        bool done = once && fired && !enabled && *fired >= *once;
        r["done"] = done;
        r["late"] = done && *fired - *once >= std::chrono::minutes(1);
        // A zone this computer's database lacks (stored elsewhere, or dropped by an update): the reminder never fires.
        r["zone_error"] = zone && !TimeZone::named(*zone) ? Json(unknown_zone_text(*zone)) : Json(nullptr);
        r["play_sound"] = s.int64(23) == 1;
        r["send_notification"] = s.int64(24) == 1;
        out.push_back(std::move(r));
    }
}

void register_reminder_commands(CommandRouter& router, const CommandContext& ctx) {
    auto state = ctx.state;
    auto clock = ctx.clock;
    // After the database work succeeded, and only then, the scheduler rebuilds.
    auto changed = [tx = state.scheduler_tx] { tx->send(SchedulerSignal::reminders_changed()); };

    router.add("create_reminder", CommandRouter::Runs::on_executor,
               [state, clock, changed](const Json& a) -> std::expected<BoundCall, std::string> {
                   auto in = read_reminder(a, "new", "create_reminder", false);
                   if (!in) return std::unexpected(in.error());
                   // The input is copied into the call, which runs after this lambda has returned
                   // and its arguments may be gone.
                   return [state, clock, changed, in = *in]() -> CommandResult {
                       // Checked when the call runs, not when the arguments are read, so a due
                       // time is measured against the moment of saving. An invalid reminder is
                       // refused before a connection is asked for.
                       if (auto invalid = validate(in, clock->utc_now())) return std::unexpected(*invalid);
                       return with_connection(*state.db, [&](db::Connection& c) -> CommandResult {
                           auto id = insert_reminder(c, in, format_rfc3339(clock->utc_now()));
                           if (!id) return std::unexpected(CommandError::from(id.error()));
                           changed();
                           return Json{{"id", *id}};
                       });
                   };
               });

    router.add("list_reminders", CommandRouter::Runs::on_executor,
               [state, clock](const Json&) -> std::expected<BoundCall, std::string> {
                   return [state, clock] {
                       return with_connection(*state.db, [&](db::Connection& c) {
                           return to_command_result(list_reminder_rows(c, clock->utc_now()));
                       });
                   };
               });

    router.add("update_reminder", CommandRouter::Runs::on_executor,
               [state, clock, changed](const Json& a) -> std::expected<BoundCall, std::string> {
                   auto in = read_reminder(a, "update", "update_reminder", true);
                   if (!in) return std::unexpected(in.error());
                   return [state, clock, changed, in = *in]() -> CommandResult {
                       if (auto invalid = validate(in, clock->utc_now())) return std::unexpected(*invalid);
                       return with_connection(*state.db, [&](db::Connection& c) -> CommandResult {
                           // An id that no longer exists comes back as an error from here, and the
                           // scheduler is then not signalled.
                           auto r = rewrite_reminder(c, in, format_rfc3339(clock->utc_now()));
                           if (!r) return std::unexpected(CommandError::from(r.error()));
                           changed();
                           return nullptr;
                       });
                   };
               });

    router.add(
        "toggle_reminder", CommandRouter::Runs::on_executor,
        [state, clock, changed](const Json& a) -> std::expected<BoundCall, std::string> {
            auto id = args::get<std::int64_t>(a, "id", "toggle_reminder");
            if (!id) return std::unexpected(id.error());
            auto enabled = args::get<bool>(a, "enabled", "toggle_reminder");
            if (!enabled) return std::unexpected(enabled.error());
            return [state, clock, changed, id = *id, enabled = *enabled]() -> CommandResult {
                return with_connection(*state.db, [&](db::Connection& c) -> CommandResult {
                    // The inner lambda gives the different ways out one place where errors are
                    // converted, and it ends the transaction object before the scheduler is
                    // signalled.
                    auto r = [&]() -> Status {
                        auto tx = db::Transaction::begin(c);
                        if (!tx) return std::unexpected(tx.error());
                        if (enabled) {
                            // Read in the same transaction as the update, so the due time cannot
                            // change between the check and the switch. A failed read and a passed
                            // time both stop here, each with its own message. Switching off needs
                            // no such check.
                            if (auto passed = once_passed(c, id, clock->utc_now()); !passed || *passed) {
                                return passed ? fail(std::string(kOncePassed)) : std::unexpected(passed.error());
                            }
                        }
                        if (auto u = c.execute("UPDATE reminders SET enabled = ?1, updated_at = ?2 WHERE id = ?3",
                                               enabled ? 1 : 0, format_rfc3339(clock->utc_now()), id);
                            !u)
                            return u;
                        // Switched off, its snoozed glow is dropped: switched on again, it must not come
                        // back at an old time.
                        if (!enabled) {
                            if (auto d = c.execute("DELETE FROM snoozes WHERE reminder_id = ?1", id); !d) return d;
                        }
                        return tx->commit();
                    }();
                    if (!r) return std::unexpected(CommandError::from(r.error()));
                    changed();
                    return nullptr;
                });
            };
        });

    router.add("delete_reminder", CommandRouter::Runs::on_executor,
               [state, changed](const Json& a) -> std::expected<BoundCall, std::string> {
                   auto id = args::get<std::int64_t>(a, "id", "delete_reminder");
                   if (!id) return std::unexpected(id.error());
                   return [state, changed, id = *id]() -> CommandResult {
                       return with_connection(*state.db, [&](db::Connection& c) -> CommandResult {
                           // Deleting an id that does not exist succeeds, so repeating a delete is
                           // harmless; the scheduler is signalled then too.
                           auto r = remove_reminder(c, id);
                           if (!r) return std::unexpected(CommandError::from(r.error()));
                           changed();
                           return nullptr;
                       });
                   };
               });

    router.add("preview_reminder", CommandRouter::Runs::on_executor,
               [state](const Json& a) -> std::expected<BoundCall, std::string> {
                   auto id = args::get<std::int64_t>(a, "id", "preview_reminder");
                   if (!id) return std::unexpected(id.error());
                   return [state, id = *id]() -> CommandResult {
                       // The stored reminder is shown, not what an open editor may hold;
                       // preview_glow_style below is for values that are not saved. A failed load
                       // is reported in the same way as an overlay failure.
                       auto loaded = load_reminder_with_style(*state.db, id);
                       if (!loaded) return overlay_outcome(std::unexpected(loaded.error()));
                       return overlay_outcome(
                           state.overlay->spawn_preview(loaded->second, loaded->first.name, std::to_string(id)));
                   };
               });

    router.add("preview_glow_style", CommandRouter::Runs::on_executor,
               [state](const Json& a) -> std::expected<BoundCall, std::string> {
                   auto raw = args::get<Json>(a, "style", "preview_glow_style");
                   if (!raw) return std::unexpected(raw.error());
                   auto style = read_new_glow_style(*raw, "style", "preview_glow_style");
                   if (!style) return std::unexpected(style.error());
                   auto name = args::get<std::optional<std::string>>(a, "name", "preview_glow_style");
                   if (!name) return std::unexpected(name.error());
                   return [state, style = *style, name = *name]() -> CommandResult {
                       // The style comes straight from the page and was never through validate(),
                       // so its values are checked here before they are drawn.
                       if (auto invalid = check_glow_style(style)) return std::unexpected(*invalid);
                       // A name that is absent, empty or only blanks ends up empty here and is
                       // replaced by "Preview".
                       std::string shown(trim_blanks(name.value_or("")));
                       if (shown.empty()) shown = "Preview";
                       return overlay_outcome(state.overlay->spawn_preview(style, shown, "draft"));
                   };
               });

    router.add("stop_preview", CommandRouter::Runs::on_executor,
               [state](const Json&) -> std::expected<BoundCall, std::string> {
                   return [state]() -> CommandResult {
                       state.overlay->stop_preview();
                       return nullptr;
                   };
               });

    // The schedule as the editor types it: its next `count` (1 to 20) due instants after now.
    router.add("next_occurrences", CommandRouter::Runs::on_executor,
               [clock](const Json& a) -> std::expected<BoundCall, std::string> {
                   auto cron = args::get<std::string>(a, "cron_expr", "next_occurrences");
                   if (!cron) return std::unexpected(cron.error());
                   auto zone = args::get<std::optional<std::string>>(a, "time_zone", "next_occurrences");
                   if (!zone) return std::unexpected(zone.error());
                   auto count = args::get<std::int64_t>(a, "count", "next_occurrences");
                   if (!count) return std::unexpected(count.error());
                   return [clock, cron = *cron, zone = *zone, count = *count]() -> CommandResult {
                       // Bounds the walk in occurrences() before it starts; 0 and 21 are both
                       // refused, not clamped.
                       if (count < 1 || count > 20) {
                           return std::unexpected(
                               CommandError{"error", "invalid count: " + std::to_string(count) + " (1 to 20)"});
                       }
                       if (auto valid = validate_cron(cron); !valid) {
                           return std::unexpected(CommandError{"error", valid.error().what()});
                       }
                       if (auto invalid = check_time_zone(zone)) return std::unexpected(*invalid);
                       // May hold fewer than `count` entries, or none, when the schedule ends
                       // first; that is a normal answer.
                       return described(occurrences(cron, zone, clock->utc_now(), count), zone);
                   };
               });

    // When a reminder due once that the user typed ("25m", "2027-01-05T09:00" in the computer's zone) is due:
    // {"at": RFC 3339, "next": the instant as describe_occurrence writes it}, or why it cannot be.
    router.add("read_once_time", CommandRouter::Runs::on_executor,
               [clock](const Json& a) -> std::expected<BoundCall, std::string> {
                   auto when = args::get<std::string>(a, "when", "read_once_time");
                   if (!when) return std::unexpected(when.error());
                   return [clock, when = *when]() -> CommandResult {
                       auto at = parse_remind_time(when, clock->utc_now(), computer_zone());
                       if (!at) return std::unexpected(CommandError{"error", at.error()});
                       // No reminder zone is passed, since the time was typed in the computer's
                       // zone and "local" already shows it. Nothing is stored by this command.
                       return Json{{"at", format_rfc3339(*at)}, {"next", described({*at}, std::nullopt)[0]}};
                   };
               });

    // The computer's time zone, as the IANA name a reminder in local time stores.
    router.add("local_time_zone", CommandRouter::Runs::on_caller,
               [](const Json&) -> std::expected<BoundCall, std::string> {
                   // The name is given as the system reports it, without the lookup and the UTC
                   // fallback of computer_zone().
                   return []() -> CommandResult { return TimeZone::system_zone_name(); };
               });
}

}  // namespace tirvel
