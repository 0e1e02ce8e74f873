#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "support/error.h"
#include "support/time.h"

namespace tirvel {

// An IANA time zone ("Europe/Berlin") with its rules: on Linux from the system's zone database (/usr/share/zoneinfo),
// on Windows from the ICU the program is built with. Exact to the second.
class TimeZone {
  public:
    // "unknown time zone: <name>" for a name the database does not have (offsets such as "+01:00" included).
    static Result<TimeZone> named(std::string_view name);
    // The computer's zone as its IANA name; "UTC" when the system does not say.
    static std::string system_zone_name();

    const std::string& name() const { return name_; }

    // UTC offset in force at `t` (summer time included).
    std::chrono::seconds offset_at(UtcTime t) const;

    // Wall-clock time ↔ instant. A wall-clock time is carried in a UtcTime whose fields read as the local ones.
    UtcTime wall_clock_at(UtcTime t) const { return t + offset_at(t); }
    // The instant a wall-clock time names: of a time that occurs twice (the hour repeated when summer time ends),
    // the first; of a time that does not occur (skipped when summer time starts), the end of the gap.
    UtcTime instant_of(UtcTime wall_clock) const;

  private:
    struct Rules;
    TimeZone(std::string name, std::shared_ptr<const Rules> rules) : name_(std::move(name)), rules_(std::move(rules)) {}

    std::string name_;
    std::shared_ptr<const Rules> rules_;
};

}  // namespace tirvel
