#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/pool.h"
#include "db/sqlite.h"
#include "support/error.h"

namespace tirvel {

using Json = nlohmann::ordered_json;

// A row of glow_styles. `edges` is the stored JSON text of an array of edge names.
struct GlowStyle {
    std::int64_t id = 0;
    std::string edges = R"(["top"])";
    std::int64_t size_px = 120;
    std::string color = "#8AB4F8";
    double opacity = 0.6;
    std::int64_t pulse = 0;
    std::optional<std::int64_t> pulse_period_ms;
    std::string completion_effect = "none";
    std::int64_t fade_in_ms = 250;
    std::int64_t fade_out_ms = 250;
    std::string name_position = "off";
    std::optional<std::string> name_color;

    bool operator==(const GlowStyle&) const = default;
};

// What the commands accept and what the overlay is given. Rows stored before these limits load unchanged and are
// clamped only for rendering.
namespace limits {
inline constexpr std::size_t kNameMaxChars = 200;
inline constexpr std::int64_t kTimeoutMinSeconds = 1;
inline constexpr std::int64_t kTimeoutMaxSeconds = 24 * 60 * 60;
inline constexpr std::int64_t kSizeMaxPx = 2000;
inline constexpr std::int64_t kFadeMaxMs = 60'000;
inline constexpr std::int64_t kPulseMinMs = 100;
inline constexpr std::int64_t kPulseMaxMs = 60'000;
}  // namespace limits

// The style with every number inside the limits above, as the overlay page is given it.
GlowStyle clamped_for_rendering(GlowStyle style);

// A row of reminders.
struct ReminderRow {
    std::int64_t id = 0;
    std::string name;
    std::string cron_expr;
    std::optional<std::int64_t> timeout_seconds;
    std::int64_t glow_style_id = 0;
    std::int64_t enabled = 1;
    std::string created_at;
    std::string updated_at;
    bool play_sound = false;
    bool send_notification = false;
};

// The database layer's text for a query that found no row where one was expected.
inline constexpr std::string_view kRowNotFound = "no rows returned by a query that expected to return at least one row";

// "SELECT * FROM reminders WHERE id = ?1" / "SELECT * FROM glow_styles WHERE id = ?1".
Result<ReminderRow> load_reminder(db::Connection& c, std::int64_t id);
Result<GlowStyle> load_glow_style(db::Connection& c, std::int64_t id);

// The twelve style columns (id, edges, … name_color) of the current row, starting at column `first`.
GlowStyle glow_style_from_row(const db::Statement& row, int first);

// Every glow style, ascending id.
Result<std::vector<GlowStyle>> load_all_glow_styles(db::Connection& c);

// The reminder and its style, as the overlay and the reminder preview load them; failures carry the context
// "loading reminder <id>" or "loading glow style".
Result<std::pair<ReminderRow, GlowStyle>> load_reminder_with_style(db::Pool& pool, std::int64_t reminder_id);

// Members in the order pages expect: id, edges (text), size_px, color, opacity, pulse, pulse_period_ms,
// completion_effect, fade_in_ms, fade_out_ms, name_position, name_color.
Json to_json(const GlowStyle& style);

}  // namespace tirvel
