/*
 * Pins the conversions between instants and RFC 3339 text in both directions. Reading turns every
 * accepted offset into UTC and writing gives +00:00, so the offset of the input does not survive a
 * round trip. The UTC date is taken from the same instants.
 */
#include "support/time.h"

#include <gtest/gtest.h>

namespace tirvel {
namespace {

using namespace std::chrono;

TEST(Time, WritesUtcWithTheFewestFractionDigitsThatHoldTheValue) {
    UtcTime base = sys_days{2026y / May / 7} + 9h + 30min;
    const std::pair<nanoseconds, std::string_view> cases[] = {
        {0ns, "2026-05-07T09:30:00+00:00"},
        {250ms, "2026-05-07T09:30:00.250+00:00"},
        {1us, "2026-05-07T09:30:00.000001+00:00"},
        {123'456'789ns, "2026-05-07T09:30:00.123456789+00:00"},
        {100'000'001ns, "2026-05-07T09:30:00.100000001+00:00"},
    };
    // Fraction digits come in groups of three: 250 ms is written as .250 and not .25, while
    // 100000001 ns needs all nine.
    for (auto [offset, text] : cases) EXPECT_EQ(format_rfc3339(base + offset), text);
    // Before 1970 the count is negative, here -500 ms, yet the fraction still runs forward from
    // the second below.
    EXPECT_EQ(format_rfc3339(UtcTime{sys_days{1969y / December / 31} + 23h + 59min + 59s + 500ms}),
              "1969-12-31T23:59:59.500+00:00");
}

TEST(Time, ParsesAnySeparatorAndOffsetToTheSameInstant) {
    const std::string_view same[] = {
        "2026-05-07T09:30:00Z",      "2026-05-07t09:30:00z",      "2026-05-07 09:30:00+00:00",
        "2026-05-07T11:30:00+02:00", "2026-05-07T04:00:00-05:30", "2026-05-06T23:30:00-10:00",
    };
    // An offset is subtracted to reach UTC: 04:00 at -05:30 is 09:30, and 23:30 on the 6th at
    // -10:00 is 09:30 on the 7th.
    for (auto text : same) {
        auto t = parse_rfc3339(text);
        ASSERT_TRUE(t) << text;
        EXPECT_EQ(format_rfc3339(*t), "2026-05-07T09:30:00+00:00") << text;
    }
}

TEST(Time, RoundTripsFractions) {
    for (std::string_view text :
         {"2026-05-07T09:30:00.5+00:00", "2026-05-07T09:30:00.000000001+00:00", "2026-05-07T09:30:00.123456+00:00"}) {
        auto t = parse_rfc3339(text);
        ASSERT_TRUE(t) << text;
        // Instants are compared, not texts, since .5 is written back as .500.
        EXPECT_EQ(parse_rfc3339(format_rfc3339(*t)), t);
    }
    // Digits past nanoseconds are dropped.
    EXPECT_EQ(format_rfc3339(parse_rfc3339("2026-05-07T09:30:00.1234567891Z").value()),
              "2026-05-07T09:30:00.123456789+00:00");
}

TEST(Time, RefusesMalformedText) {
    for (std::string_view text :
         {"", "indefinite", "2026-05-07", "2026-05-07T09:30:00", "2026-05-07X09:30:00Z", "2026-5-07T09:30:00Z",
          "2026-02-30T09:30:00Z", "2026-05-07T24:00:00Z", "2026-05-07T09:60:00Z", "2026-05-07T09:30:61Z",
          "2026-05-07T09:30:00.Z", "2026-05-07T09:30:00+0200", "2026-05-07T09:30:00+24:00", "2026-05-07T09:30:00Zx",
          "9999-05-07T09:30:00Z", "\"2026-05-07T09:30:00Z\""}) {
        EXPECT_FALSE(parse_rfc3339(text)) << text;
    }
}

TEST(Time, WhatIsReadAtTheEndsOfTheRangeCanBeWrittenAndReadBack) {
    // The range applies after the offset: the first text becomes 2262-01-01T23:58:59.9 and the
    // second 1677-12-31T00:01:00.
    for (std::string_view text : {"2261-12-31T23:59:59.9-23:59", "1678-01-01T00:00:00+23:59"}) {
        EXPECT_FALSE(parse_rfc3339(text)) << text << " lies outside the range once in UTC";
    }
    for (std::string_view text : {"2261-12-31T23:59:59.999999999Z", "2261-12-31T23:59:59+01:00", "1678-01-01T00:00:00Z",
                                  "1678-01-01T00:00:00-05:00"}) {
        auto t = parse_rfc3339(text);
        ASSERT_TRUE(t) << text;
        EXPECT_EQ(parse_rfc3339(format_rfc3339(*t)), t) << text;
    }
}

TEST(Time, UtcDateIsTheUtcCalendarDay) {
    EXPECT_EQ(format_utc_date(parse_rfc3339("2026-05-07T23:59:59.999+00:00").value()), "2026-05-07");
    // At -01:00, 23:30 is already 00:30 UTC on the next day.
    EXPECT_EQ(format_utc_date(parse_rfc3339("2026-05-07T23:30:00-01:00").value()), "2026-05-08");
}

}  // namespace
}  // namespace tirvel
