#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <string_view>

#include "scheduler/time_zone.h"
#include "support/time.h"

namespace tirvel {

// "15m", "1h30m", "45s", "2h": hours, minutes and seconds in that order, each at most once, whole numbers; more
// than nothing and at most 366 days.
std::expected<std::chrono::seconds, std::string> parse_duration(std::string_view text);

// When a reminder due once that a person typed is due, read in `zone` at `now`: a duration from now ("25m",
// "1h30m"), a time today ("15:00"), or a date and time ("2027-01-05T09:00", "2027-01-05 09:00"); a time that has
// passed, or that cannot be read, is an error saying so.
std::expected<UtcTime, std::string> parse_remind_time(std::string_view text, UtcTime now, const TimeZone& zone);

}  // namespace tirvel
