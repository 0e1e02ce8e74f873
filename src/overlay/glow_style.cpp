/*
 * Reads reminders and glow styles from the database and prepares styles for drawing and for JSON.
 * The loaders select columns in a fixed order and read them by position; load_reminder_with_style
 * follows a reminder's glow_style_id to its style. Stored numbers come back as they are, and
 * clamped_for_rendering is the step that brings them into range.
 */
#include "overlay/glow_style.h"

#include <algorithm>
#include <cmath>

namespace tirvel {

namespace {

std::optional<std::int64_t> optional_int(const db::Statement& s, int column) {
    if (s.is_null(column)) return std::nullopt;
    return s.int64(column);
}

Json or_null(const auto& optional) {
    return optional ? Json(*optional) : Json(nullptr);
}

}  // namespace

// ReminderRow is filled by position, so the SELECT list, the indexes and the struct's member order
// must change together. Only a stored 1 turns play_sound or send_notification on.
Result<ReminderRow> load_reminder(db::Connection& c, std::int64_t id) {
    auto stmt = c.prepare(
        "SELECT id, name, cron_expr, timeout_seconds, glow_style_id, enabled, created_at, updated_at, play_sound, "
        "send_notification FROM reminders WHERE id = ?1");
    if (!stmt) return std::unexpected(stmt.error());
    auto row = stmt->bind(1, id).step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return fail(std::string(kRowNotFound));
    const auto& s = *stmt;
    return ReminderRow{s.int64(0), s.text(1), s.text(2), optional_int(s, 3), s.int64(4),
                       s.int64(5), s.text(6), s.text(7), s.int64(8) == 1,    s.int64(9) == 1};
}

namespace {

constexpr std::string_view kStyleColumns =
    "SELECT id, edges, size_px, color, opacity, pulse, pulse_period_ms, completion_effect, fade_in_ms, fade_out_ms, "
    "name_position, name_color FROM glow_styles";

}  // namespace

GlowStyle glow_style_from_row(const db::Statement& s, int first) {
    // The offset lets a wider query reuse this: with `first` at 10, id is read from column 10 and
    // name_color from column 21.
    int i = first;
    return GlowStyle{s.int64(i),     s.text(i + 1),  s.int64(i + 2),         s.text(i + 3),
                     s.real(i + 4),  s.int64(i + 5), optional_int(s, i + 6), s.text(i + 7),
                     s.int64(i + 8), s.int64(i + 9), s.text(i + 10),         s.optional_text(i + 11)};
}

Result<GlowStyle> load_glow_style(db::Connection& c, std::int64_t id) {
    auto stmt = c.prepare(std::string(kStyleColumns) + " WHERE id = ?1");
    if (!stmt) return std::unexpected(stmt.error());
    auto row = stmt->bind(1, id).step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return fail(std::string(kRowNotFound));
    return glow_style_from_row(*stmt, 0);
}

Result<std::vector<GlowStyle>> load_all_glow_styles(db::Connection& c) {
    auto stmt = c.prepare(std::string(kStyleColumns) + " ORDER BY id");
    if (!stmt) return std::unexpected(stmt.error());
    std::vector<GlowStyle> out;
    for (;;) {
        auto row = stmt->step();
        // An error midway discards the styles already read, so callers get the full list or none.
        // An empty table gives an empty list.
        if (!row) return std::unexpected(row.error());
        if (!*row) return out;
        out.push_back(glow_style_from_row(*stmt, 0));
    }
}

Result<std::pair<ReminderRow, GlowStyle>> load_reminder_with_style(db::Pool& pool, std::int64_t reminder_id) {
    std::string what = "loading reminder " + std::to_string(reminder_id);
    auto connection = pool.acquire();
    if (!connection) return std::unexpected(std::move(connection.error()).context(what));
    auto reminder = load_reminder(**connection, reminder_id);
    if (!reminder) return std::unexpected(std::move(reminder.error()).context(what));
    // A reminder whose style row is missing fails as a whole; no default style is put in its
    // place.
    auto style = load_glow_style(**connection, reminder->glow_style_id);
    if (!style) return std::unexpected(std::move(style.error()).context("loading glow style"));
    return std::pair{std::move(*reminder), std::move(*style)};
}

GlowStyle clamped_for_rendering(GlowStyle s) {
    s.size_px = std::clamp<std::int64_t>(s.size_px, 1, limits::kSizeMaxPx);
    // std::clamp passes NaN through, so a NaN or infinite opacity becomes 1.0 here; 1.5 also ends
    // as 1.0.
    s.opacity = std::isfinite(s.opacity) ? std::clamp(s.opacity, 0.0, 1.0) : 1.0;
    s.fade_in_ms = std::clamp<std::int64_t>(s.fade_in_ms, 0, limits::kFadeMaxMs);
    s.fade_out_ms = std::clamp<std::int64_t>(s.fade_out_ms, 0, limits::kFadeMaxMs);
    // An absent period stays absent; a stored 50 becomes 100.
    if (s.pulse_period_ms) {
        s.pulse_period_ms = std::clamp<std::int64_t>(*s.pulse_period_ms, limits::kPulseMinMs, limits::kPulseMaxMs);
    }
    return s;
}

Json to_json(const GlowStyle& g) {
    // The ordered JSON type keeps insertion order, so these assignments fix the member order.
    // Absent optionals are written as null, not left out.
    Json j = Json::object();
    j["id"] = g.id;
    j["edges"] = g.edges;
    j["size_px"] = g.size_px;
    j["color"] = g.color;
    j["opacity"] = g.opacity;
    j["pulse"] = g.pulse;
    j["pulse_period_ms"] = or_null(g.pulse_period_ms);
    j["completion_effect"] = g.completion_effect;
    j["fade_in_ms"] = g.fade_in_ms;
    j["fade_out_ms"] = g.fade_out_ms;
    j["name_position"] = g.name_position;
    j["name_color"] = or_null(g.name_color);
    return j;
}

}  // namespace tirvel
