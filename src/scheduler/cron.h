#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "scheduler/time_zone.h"
#include "support/error.h"
#include "support/time.h"

namespace tirvel {

// A parsed five-field cron expression (minute, hour, day of month, month, day of week), matched against UTC.
class CronSchedule {
  public:
    // Longer expressions are refused: no real schedule needs more, and every search re-parses the text.
    static constexpr std::size_t kMaxExpressionBytes = 1024;

    // The parser's own message on failure, e.g. "Component error: Invalid step.". Never throws.
    static std::expected<CronSchedule, std::string> parse(std::string_view text);

    // The first due instant strictly after `after` (second 0 of a matching minute), or the search's message.
    std::expected<UtcTime, std::string> next_after(UtcTime after) const;
    // The same with the fields read as `zone`'s wall-clock time (TimeZone::instant_of: a time in a repeated hour is
    // due once, at its first occurrence; a skipped time at the end of the gap).
    std::expected<UtcTime, std::string> next_after(UtcTime after, const TimeZone& zone) const;

  private:
    bool day_matches(std::chrono::year_month_day ymd) const;
    bool day_of_month_matches(std::chrono::year_month_day ymd) const;
    bool day_of_week_matches(std::chrono::year_month_day ymd) const;

    std::uint64_t minutes_ = 0;          // bit n: minute n
    std::uint32_t hours_ = 0;            // bit n: hour n
    std::uint32_t days_ = 0;             // bit n: day of month n
    std::uint32_t closest_weekday_ = 0;  // bit n: "nW"
    bool last_day_ = false;              // "L" in the day-of-month field
    std::uint16_t months_ = 0;           // bit n: month n
    std::uint8_t weekdays_ = 0;          // bit n: weekday n, 0 = Sunday
    std::array<std::uint8_t, 7> nth_{};  // per weekday, bit k: "w#k"
    std::uint8_t last_weekday_ = 0;      // bit n: "nL"
    bool any_day_of_month_ = true;       // the field was "*" or "?"
    bool any_day_of_week_ = true;
};

// Success, or "invalid cron: <parser message>".
Status validate_cron(std::string_view expression);

// "invalid cron expression '<expr>': <message>" when it does not parse;
// "no next occurrence for '<expr>': <message>" when it parses but is never due (the search stops after year 4999).
Result<UtcTime> next_occurrence_after(std::string_view expression, UtcTime after);
// The same in the wall-clock time of the IANA zone `zone` (none: UTC); an unknown zone is an error.
Result<UtcTime> next_occurrence_after(std::string_view expression, const std::optional<std::string>& zone,
                                      UtcTime after);

}  // namespace tirvel
