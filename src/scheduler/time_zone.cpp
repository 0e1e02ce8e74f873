#include "scheduler/time_zone.h"

// The zone rules: on Linux the system's zone database (/usr/share/zoneinfo, kept current by the distribution's tzdata
// package) read through the date library's tz; on Windows ICU's, as the program is built with it.
#ifdef _WIN32
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <vector>
#else
#include <date/tz.h>

#include <cstdlib>
#endif

namespace tirvel {

#ifndef _WIN32

struct TimeZone::Rules {
    const date::time_zone* zone;  // owned by the database, which lives as long as the program
};

Result<TimeZone> TimeZone::named(std::string_view name) {
    try {
        const date::time_zone* zone = date::locate_zone(name);
        // A link ("US/Eastern") is found under its target's name: the reminder keeps the name it was given.
        return TimeZone(std::string(name), std::make_shared<const Rules>(Rules{zone}));
    } catch (const std::exception&) {
        return fail("unknown time zone: " + std::string(name));
    }
}

std::string TimeZone::system_zone_name() {
    // TZ, when it names a zone of the database (as the C library reads it); else the system's own setting.
    if (const char* tz = std::getenv("TZ"); tz && *tz) {
        std::string_view name(tz);
        if (name.starts_with(':')) name.remove_prefix(1);
        if (named(name)) return std::string(name);
    }
    try {
        return std::string(date::current_zone()->name());
    } catch (const std::exception&) {
        return "UTC";
    }
}

std::chrono::seconds TimeZone::offset_at(UtcTime t) const {
    return rules_->zone->get_info(std::chrono::floor<std::chrono::seconds>(t)).offset;
}

UtcTime TimeZone::instant_of(UtcTime wall_clock) const {
    using std::chrono::seconds;
    auto whole = std::chrono::floor<seconds>(wall_clock);
    auto local = date::local_seconds{whole.time_since_epoch()};
    date::local_info info = rules_->zone->get_info(local);
    if (info.result == date::local_info::nonexistent)
        return UtcTime{info.first.end.time_since_epoch()};  // the gap's end
    // Of two readings (the repeated hour), the first.
    return UtcTime{local.time_since_epoch() - info.first.offset} + (wall_clock - whole);
}

#else

struct TimeZone::Rules {
    std::unique_ptr<const icu::TimeZone> zone;
};

namespace {

using std::chrono::duration_cast;
using std::chrono::milliseconds;
using std::chrono::seconds;

std::string utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace

Result<TimeZone> TimeZone::named(std::string_view name) {
    auto id = icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(id));
    icu::UnicodeString found;
    // An unknown name gives the "Etc/Unknown" zone; custom offsets ("GMT+1") are not places and are refused too.
    if (!zone || zone->getID(found) == icu::UnicodeString(UCAL_UNKNOWN_ZONE_ID) || utf8(found) != name ||
        name.starts_with("GMT+") || name.starts_with("GMT-")) {
        return fail("unknown time zone: " + std::string(name));
    }
    return TimeZone(std::string(name), std::make_shared<const Rules>(Rules{std::move(zone)}));
}

std::string TimeZone::system_zone_name() {
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::detectHostTimeZone());
    icu::UnicodeString id;
    if (!zone || zone->getID(id) == icu::UnicodeString(UCAL_UNKNOWN_ZONE_ID)) return "UTC";
    return utf8(id);
}

std::chrono::seconds TimeZone::offset_at(UtcTime t) const {
    auto ms = static_cast<UDate>(duration_cast<milliseconds>(t.time_since_epoch()).count());
    int32_t raw = 0, dst = 0;
    UErrorCode status = U_ZERO_ERROR;
    rules_->zone->getOffset(ms, false, raw, dst, status);
    if (U_FAILURE(status)) return seconds{0};
    return duration_cast<seconds>(milliseconds{static_cast<std::int64_t>(raw) + dst});
}

UtcTime TimeZone::instant_of(UtcTime wall_clock) const {
    // Every offset in force within a day of that time: a zone changes its offset at most a few times a year.
    std::vector<seconds> offsets;
    for (auto probe : {wall_clock - std::chrono::hours{26}, wall_clock, wall_clock + std::chrono::hours{26}}) {
        offsets.push_back(offset_at(probe));
    }
    std::vector<UtcTime> readings;
    for (auto offset : offsets) {
        UtcTime candidate = wall_clock - offset;
        if (offset_at(candidate) == offset) readings.push_back(candidate);
    }
    if (!readings.empty()) return *std::min_element(readings.begin(), readings.end());

    // Skipped: between the instant read with the offset after the change and the one read with the offset before it
    // lies the change itself, found to the second; the wall clock shows the first minute after the gap then.
    auto [smallest, largest] = std::minmax_element(offsets.begin(), offsets.end());
    UtcTime before = wall_clock - *largest;  // still the old offset
    UtcTime after = wall_clock - *smallest;  // the new one
    seconds old_offset = offset_at(before);
    while (after - before > seconds{1}) {
        UtcTime middle = before + (after - before) / 2;
        (offset_at(middle) == old_offset ? before : after) = middle;
    }
    return std::chrono::ceil<seconds>(after);
}

#endif

}  // namespace tirvel
