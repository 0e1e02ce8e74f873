#pragma once

#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "db/sqlite.h"
#include "support/error.h"
#include "support/time.h"

namespace tirvel {

using Json = nlohmann::ordered_json;

// Whole milliseconds from `shown_at` to `dismissed_at` (RFC 3339 texts); 0 when negative or unreadable.
std::int64_t time_to_dismiss_ms(std::string_view shown_at, std::string_view dismissed_at);

// Adds one dismissal to the UTC day of `now`: a single upsert, so concurrent dismissals never lose a count.
Status record_dismissal(db::Connection& c, std::int64_t time_to_dismiss_ms, UtcTime now);

// {total_completed, avg_time_to_dismiss_ms, today_completed}.
Result<Json> stats_summary(db::Connection& c, UtcTime now);

// The newest days with dismissals, newest first, `days` clamped to 1..365.
Result<Json> stats_history(db::Connection& c, std::int64_t days);

}  // namespace tirvel
