#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "support/error.h"

namespace tirvel {

// Every instant in the program is UTC; nothing converts to local time.
using UtcTime = std::chrono::sys_time<std::chrono::nanoseconds>;
using SteadyTime = std::chrono::steady_clock::time_point;

// "2026-05-07T09:30:00.250+00:00": UTC, with the fewest of 0, 3, 6 or 9 fraction digits that hold the value.
std::string format_rfc3339(UtcTime t);

// RFC 3339 with "T", "t" or a blank between date and time and any offset ("Z", "z", "+hh:mm", "-hh:mm").
// Digits beyond nanoseconds are dropped. Years outside 1678..2261 do not fit the instant type and are refused.
Result<UtcTime> parse_rfc3339(std::string_view text);

// The same, keeping the offset the text was written with.
struct OffsetTime {
    UtcTime utc;
    std::chrono::minutes offset{0};
};
Result<OffsetTime> parse_rfc3339_with_offset(std::string_view text);

// The UTC calendar day, "2026-05-07".
std::string format_utc_date(UtcTime t);

class Clock {
  public:
    virtual ~Clock() = default;
    virtual UtcTime utc_now() const = 0;
    virtual SteadyTime steady_now() const = 0;
};

class SystemClock final : public Clock {
  public:
    UtcTime utc_now() const override { return std::chrono::system_clock::now(); }
    SteadyTime steady_now() const override { return std::chrono::steady_clock::now(); }
};

}  // namespace tirvel
