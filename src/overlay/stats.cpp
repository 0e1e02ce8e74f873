/*
 * Keeps daily totals of completed glows in the stats_daily table and reads them back as JSON.
 * record_dismissal() adds to the row of the current UTC day, with a duration such as
 * time_to_dismiss_ms() computes; the two readers sum up or list those rows. Only a count and a
 * total are stored per day, so averages are worked out on reading.
 */
#include "overlay/stats.h"

#include <algorithm>

namespace tirvel {

std::int64_t time_to_dismiss_ms(std::string_view shown_at, std::string_view dismissed_at) {
    auto shown = parse_rfc3339(shown_at);
    auto dismissed = parse_rfc3339(dismissed_at);
    if (!shown || !dismissed) return 0;
    // The cast cuts off fractions: 1.9996 seconds count as 1999 ms.
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(*dismissed - *shown).count();
    return std::max<std::int64_t>(ms, 0);
}

// The day's first dismissal inserts a row with count 1; a later one adds 1 and its own time, which
// `excluded` refers to. SQLite accepts the conflict clause only if `date` is unique in the table.
Status record_dismissal(db::Connection& c, std::int64_t ms, UtcTime now) {
    return c.execute(
        "INSERT INTO stats_daily (date, completed_count, total_time_to_dismiss_ms) VALUES (?1, 1, ?2) "
        "ON CONFLICT(date) DO UPDATE SET completed_count = completed_count + 1, "
        "total_time_to_dismiss_ms = total_time_to_dismiss_ms + excluded.total_time_to_dismiss_ms",
        format_utc_date(now), ms);
}

Result<Json> stats_summary(db::Connection& c, UtcTime now) {
    auto totals = c.prepare(
        "SELECT COALESCE(SUM(completed_count), 0), COALESCE(SUM(total_time_to_dismiss_ms), 0) FROM stats_daily");
    if (!totals) return std::unexpected(totals.error());
    // A sum without grouping returns one row even for an empty table, so only errors are checked;
    // COALESCE turns its NULL sums into 0.
    if (auto row = totals->step(); !row) return std::unexpected(row.error());
    std::int64_t count = totals->int64(0);
    std::int64_t total_ms = totals->int64(1);

    auto today = c.prepare("SELECT COALESCE(completed_count, 0) FROM stats_daily WHERE date = ?1");
    if (!today) return std::unexpected(today.error());
    auto row = today->bind(1, format_utc_date(now)).step();
    if (!row) return std::unexpected(row.error());

    Json out = Json::object();
    out["total_completed"] = count;
    // Three dismissals totalling 4500 ms give 1500.0; no dismissals give 0.0 instead of a division
    // by zero.
    out["avg_time_to_dismiss_ms"] = count > 0 ? static_cast<double>(total_ms) / static_cast<double>(count) : 0.0;
    // A successful step without a row means that nothing was completed today.
    out["today_completed"] = *row ? today->int64(0) : 0;
    return out;
}

Result<Json> stats_history(db::Connection& c, std::int64_t days) {
    auto stmt = c.prepare(
        "SELECT date, completed_count, total_time_to_dismiss_ms FROM stats_daily ORDER BY date DESC LIMIT ?1");
    if (!stmt) return std::unexpected(stmt.error());
    stmt->bind(1, std::clamp<std::int64_t>(days, 1, 365));
    Json out = Json::array();
    for (;;) {
        auto row = stmt->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) return out;
        Json day = Json::object();
        day["date"] = stmt->text(0);
        day["completed_count"] = stmt->int64(1);
        day["total_time_to_dismiss_ms"] = stmt->int64(2);
        out.push_back(std::move(day));
    }
}

}  // namespace tirvel
