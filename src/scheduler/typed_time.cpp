// Times as a person types them on the command line or in the settings page.
#include "scheduler/typed_time.h"

#include <charconv>
#include <cstdio>
#include <optional>

namespace tirvel {

// Takes number and unit pairs off the front of `rest`, adding each in seconds: "1h30m" adds 3600,
// then 30 * 60, giving 5400. The limits on the sum are checked once the whole text is read.
std::expected<std::chrono::seconds, std::string> parse_duration(std::string_view text) {
    const std::string bad = "invalid duration \"" + std::string(text) + "\" (use e.g. 15m, 1h30m, 90s)";
    constexpr std::string_view units = "hms";
    constexpr std::int64_t per_unit[] = {3600, 60, 1};
    std::int64_t total = 0;
    std::size_t next_unit = 0;  // units come in the order h, m, s, each once
    std::string_view rest = text;
    if (rest.empty()) return std::unexpected(bad);
    while (!rest.empty()) {
        std::int64_t n = 0;
        // from_chars would accept a minus sign for a signed number, so a digit is required first.
        if (rest.front() < '0' || rest.front() > '9') return std::unexpected(bad);
        auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), n);
        // A number with no unit after it ("15") is refused here, so `*end` below is a character of
        // the text. The cap on n keeps the sum far from overflow.
        if (ec != std::errc() || end == rest.data() || end == rest.data() + rest.size() || n > 1'000'000) {
            return std::unexpected(bad);
        }
        // The search starts after the last unit used, so "5m1h" and "5m5m" both fail.
        auto unit = units.find(*end, next_unit);
        if (unit == std::string_view::npos) return std::unexpected(bad);
        total += n * per_unit[unit];
        next_unit = unit + 1;
        rest.remove_prefix(static_cast<std::size_t>(end - rest.data()) + 1);
    }
    if (total < 1) return std::unexpected("the duration must be more than nothing");
    if (total > 366LL * 24 * 3600) return std::unexpected("the duration must be at most 366 days");
    return std::chrono::seconds(total);
}

std::expected<UtcTime, std::string> parse_remind_time(std::string_view text, UtcTime now, const TimeZone& zone) {
    using namespace std::chrono;
    const std::string shown(text);
    now = floor<seconds>(now);
    // A failed duration is no error yet: its message is dropped and the text is tried as a time.
    if (auto duration = parse_duration(text)) return now + *duration;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    char separator = 0, end = 0;
    UtcTime wall_now = zone.wall_clock_at(now);
    std::optional<UtcTime> wall;
    // The closing %c makes trailing text raise the count, and the size check refuses "9:00".
    if (std::sscanf(shown.c_str(), "%2d:%2d%c", &hour, &minute, &end) == 2 && shown.size() == 5) {
        wall = floor<days>(wall_now);
    } else if (std::sscanf(shown.c_str(), "%4d-%2d-%2d%c%2d:%2d%c", &year, &month, &day, &separator, &hour, &minute,
                           &end) == 6 &&
               shown.size() == 16 && (separator == 'T' || separator == ' ')) {
        year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                            std::chrono::day(static_cast<unsigned>(day))};
        if (!date.ok()) return std::unexpected("there is no day " + shown.substr(0, 10));
        wall = sys_days(date);
    }
    if (!wall || hour > 23 || minute > 59) {
        return std::unexpected("cannot read the time \"" + shown + "\" (use e.g. 25m, 15:00 or 2027-01-05T09:00)");
    }
    // The hour is added to local midnight before the zone is applied, so a day with a clock change
    // still gives the typed hour.
    UtcTime at = zone.instant_of(*wall + hours(hour) + minutes(minute));
    if (at <= now) {
        if (year == 0) {
            char tomorrow[20];
            // Tomorrow is counted from the zone's own date, which can differ from the UTC one.
            auto next = year_month_day{floor<days>(wall_now) + days(1)};
            std::snprintf(tomorrow, sizeof tomorrow, "%04d-%02u-%02uT%s", static_cast<int>(next.year()),
                          static_cast<unsigned>(next.month()), static_cast<unsigned>(next.day()), shown.c_str());
            return std::unexpected(shown + " has passed today; for tomorrow, give the date: " + tomorrow);
        }
        return std::unexpected(shown + " has passed");
    }
    return at;
}

}  // namespace tirvel
