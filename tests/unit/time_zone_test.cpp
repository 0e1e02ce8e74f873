// Wall-clock time ↔ instant in a zone, checked against the C library's own reading of the system's zone database.
#include <gtest/gtest.h>

#include <date/tz.h>

#include <cstdlib>
#include <ctime>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "scheduler/time_zone.h"
#include "support/scoped_tz.h"
#include "support/time.h"

namespace tirvel {
namespace {

using std::chrono::minutes;
using std::chrono::seconds;

UtcTime at(std::string_view rfc3339) {
    return parse_rfc3339(rfc3339).value();
}

// The C library's offset at an instant, in the zone TZ names.
seconds libc_offset_at(std::int64_t t) {
    std::time_t time = t;
    std::tm fields{};
    localtime_r(&time, &fields);
    return seconds{fields.tm_gmtoff};
}

std::int64_t seconds_of(UtcTime t) {
    return std::chrono::duration_cast<seconds>(t.time_since_epoch()).count();
}

// Every zone of the system's database, 2024–2031: at each change of its offset and a minute either side, the offset
// is the C library's; every wall-clock minute from an hour and a half before a change to as long after reads back
// as the C library says: of two instants showing it, the first; of none (skipped), the change itself, exactly.
TEST(TimeZoneRules, AgreeWithTheSystemsOwnConversionInEveryZoneAtEveryChange2024To2031) {
    const auto from = date::sys_seconds{date::sys_days{date::year{2024} / 1 / 1}};
    const auto until = date::sys_seconds{date::sys_days{date::year{2032} / 1 / 1}};
    std::size_t zones = 0, changes = 0, instants = 0, differences = 0;
    for (const date::time_zone& tz : date::get_tzdb().zones) {
        std::string name(tz.name());
        auto zone = TimeZone::named(name);
        ASSERT_TRUE(zone) << name;
        testing::ScopedTz libc(name);
        ++zones;
        auto differ = [&](const std::string& what) {
            if (++differences <= 20) ADD_FAILURE() << name << ": " << what;
        };
        // Each year's first instant too, so that zones without changes are compared as well.
        std::vector<std::int64_t> probes;
        for (int year = 2024; year <= 2031; ++year) {
            probes.push_back(date::sys_seconds{date::sys_days{date::year{year} / 1 / 1}}.time_since_epoch().count());
        }
        for (auto info = tz.get_info(from); info.end < until; info = tz.get_info(info.end)) {
            const std::int64_t change = info.end.time_since_epoch().count();
            const seconds old_offset = libc_offset_at(change - 1), new_offset = libc_offset_at(change);
            if (old_offset == new_offset) continue;  // only the name or the summer-time flag changed
            ++changes;
            for (std::int64_t d : {-60, -1, 0, 60}) probes.push_back(change + d);
            const std::int64_t first_wall = change + std::min(old_offset, new_offset).count() - 90 * 60;
            const std::int64_t last_wall = change + std::max(old_offset, new_offset).count() + 90 * 60;
            for (std::int64_t wall = first_wall; wall <= last_wall; wall += 60) {
                ++instants;
                // The C library's answer: the earlier of the readings with either offset that it confirms.
                std::optional<std::int64_t> expected;
                for (seconds offset : {old_offset, new_offset}) {
                    std::int64_t candidate = wall - offset.count();
                    if (libc_offset_at(candidate) == offset && (!expected || candidate < *expected)) {
                        expected = candidate;
                    }
                }
                if (!expected) expected = change;  // shown by neither: skipped, due when the gap ends
                std::int64_t got = seconds_of(zone->instant_of(UtcTime{seconds{wall}}));
                if (got != *expected) {
                    differ("wall clock " + format_rfc3339(UtcTime{seconds{wall}}) + " → " +
                           format_rfc3339(UtcTime{seconds{got}}) + ", expected " +
                           format_rfc3339(UtcTime{seconds{*expected}}));
                }
            }
        }
        for (std::int64_t t : probes) {
            seconds got = zone->offset_at(UtcTime{seconds{t}});
            if (got != libc_offset_at(t)) {
                differ("offset at " + format_rfc3339(UtcTime{seconds{t}}) + ": " + std::to_string(got.count()) +
                       " s, expected " + std::to_string(libc_offset_at(t).count()) + " s");
            }
        }
    }
    std::cout << "compared " << zones << " zones, " << changes << " changes of offset, " << instants
              << " wall-clock minutes: " << differences << " differences\n";
    EXPECT_EQ(differences, 0u);
    EXPECT_GT(zones, 300u);
    EXPECT_GT(changes, 1000u);
}

// Minutes skipped or repeated by a change, at minutes other than :00, :15 and :30, in zones that move by an hour,
// half an hour, or from a 45-minute offset, and at midnight: a skipped one is due exactly when the gap ends, a
// repeated one at its first pass. (Changes of 2025, settled.)
TEST(TimeZoneRules, SkippedAndRepeatedMinutesReadAsTheRulesSay) {
    struct Case {
        std::string_view zone, wall, expected;
    };
    const Case cases[] = {
        // skipped
        {"Europe/Berlin", "2025-03-30T02:05:00Z", "2025-03-30T01:00:00Z"},
        {"Europe/Berlin", "2025-03-30T02:51:00Z", "2025-03-30T01:00:00Z"},
        {"Australia/Lord_Howe", "2025-10-05T02:05:00Z", "2025-10-04T15:30:00Z"},  // +10:30 → +11
        {"Pacific/Chatham", "2025-09-28T02:51:00Z", "2025-09-27T14:00:00Z"},      // +12:45 → +13:45
        {"Pacific/Chatham", "2025-09-28T03:05:00Z", "2025-09-27T14:00:00Z"},
        {"America/Havana", "2025-03-09T00:05:00Z", "2025-03-09T05:00:00Z"},  // at midnight
        {"Asia/Beirut", "2025-03-30T00:51:00Z", "2025-03-29T22:00:00Z"},
        {"America/Santiago", "2025-09-07T00:05:00Z", "2025-09-07T04:00:00Z"},
        // repeated: the first pass
        {"Europe/Berlin", "2025-10-26T02:51:00Z", "2025-10-26T00:51:00Z"},
        {"Australia/Lord_Howe", "2025-04-06T01:51:00Z", "2025-04-05T14:51:00Z"},
        {"Pacific/Chatham", "2025-04-06T03:05:00Z", "2025-04-05T13:20:00Z"},
        {"America/Havana", "2025-11-02T00:05:00Z", "2025-11-02T04:05:00Z"},
        {"Asia/Beirut", "2025-10-25T23:51:00Z", "2025-10-25T20:51:00Z"},
        {"America/Santiago", "2025-04-05T23:05:00Z", "2025-04-06T02:05:00Z"},
        // a minute either side of a gap is an ordinary one
        {"Europe/Berlin", "2025-03-30T01:59:00Z", "2025-03-30T00:59:00Z"},
        {"Europe/Berlin", "2025-03-30T03:00:00Z", "2025-03-30T01:00:00Z"},
    };
    for (const auto& c : cases) {
        auto zone = TimeZone::named(c.zone);
        ASSERT_TRUE(zone) << c.zone;
        EXPECT_EQ(format_rfc3339(zone->instant_of(at(c.wall))), format_rfc3339(at(c.expected)))
            << c.wall << " in " << c.zone;
    }
}

// The computer's zone: TZ when it names a zone of the database (with or without the C library's leading colon), as
// a program started with TZ=… expects; otherwise the system's own setting.
TEST(TimeZoneRules, TheComputersZoneFollowsTzWhenItNamesAZone) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"Asia/Tokyo", "Asia/Tokyo"}, {":Europe/Berlin", "Europe/Berlin"}, {"Mars/Olympus_Mons", std::nullopt}};
    for (const auto& [tz, expected] : cases) {
        testing::ScopedTz guard(tz);
        std::string name = TimeZone::system_zone_name();
        if (expected) {
            EXPECT_EQ(name, *expected) << tz;
        } else {
            EXPECT_TRUE(TimeZone::named(name)) << tz << " → " << name << ": a zone of the database";
        }
    }
}

}  // namespace
}  // namespace tirvel
