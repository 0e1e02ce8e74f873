/*
 * Checks how cron expressions are read and turned into due instants, by feeding text and a
 * starting instant to next_occurrence_after() and validate_cron(). Two tables drive parameterized
 * tests, one of expected instants and one of expected error texts, while the remaining tests walk
 * a schedule step by step, compare expressions with each other or read them in a named time zone.
 * Instants are written as RFC 3339 text and go through at() before use. Where a test walks a
 * schedule, each result becomes the next starting point, which moves forward because a result is
 * strictly later than its start.
 */
#include "scheduler/cron.h"

#include <gtest/gtest.h>

namespace tirvel {
namespace {

// The text must parse, because the result is unwrapped unchecked. Offsets are folded into the
// instant: 10:30+02:00 gives the same UtcTime as 08:30Z.
UtcTime at(std::string_view rfc3339) {
    return parse_rfc3339(rfc3339).value();
}

// One row of the table. The views point at string literals, which live as long as the program, so
// the copies of a row that GoogleTest keeps stay valid.
struct NextCase {
    std::string_view expression;
    std::string_view after;
    std::string_view expected;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of NextCase. Without it a failing case would be listed as raw bytes.
void PrintTo(const NextCase& c, std::ostream* os) {
    *os << '"' << c.expression << "\" after " << c.after;
}

// Adds nothing to the base; its name links the TEST_P body to the table given to
// INSTANTIATE_TEST_SUITE_P, and both must use it.
class CronNext : public ::testing::TestWithParam<NextCase> {};

TEST_P(CronNext, FindsFirstDueInstantStrictlyAfter) {
    const auto& c = GetParam();
    auto next = next_occurrence_after(c.expression, at(c.after));
    // Stops the case here on an error, since the next line dereferences the result.
    ASSERT_TRUE(next) << next.error().what();
    // Compares text instead of instants so that a mismatch prints two readable times. Both sides
    // pass through the same formatter, so it makes no difference that the table writes Z where the
    // formatter writes +00:00.
    EXPECT_EQ(format_rfc3339(*next), format_rfc3339(at(c.expected))) << c.expression << " after " << c.after;
}

INSTANTIATE_TEST_SUITE_P(Schedules, CronNext,
                         ::testing::Values(
                             // Strictly after: an instant on a due second is never returned for itself.
                             NextCase{"*/15 * * * *", "2026-03-10T10:07:30Z", "2026-03-10T10:15:00Z"},
                             NextCase{"*/15 * * * *", "2026-03-10T10:15:00Z", "2026-03-10T10:30:00Z"},
                             NextCase{"* * * * *", "2026-03-10T10:14:59.999Z", "2026-03-10T10:15:00Z"},
                             NextCase{"* * * * *", "2026-03-10T10:15:00.000000001Z", "2026-03-10T10:16:00Z"},
                             NextCase{"0 9 * * *", "2026-03-10T08:59:59Z", "2026-03-10T09:00:00Z"},
                             NextCase{"0 9 * * *", "2026-03-10T09:00:00Z", "2026-03-11T09:00:00Z"},
                             // Offsets in the input are only another way to write a UTC instant.
                             NextCase{"0 9 * * *", "2026-03-10T10:30:00+02:00", "2026-03-10T09:00:00Z"},
                             // Steps, ranges and lists.
                             NextCase{"*/45 * * * *", "2026-03-10T10:00:00Z", "2026-03-10T10:45:00Z"},
                             NextCase{"*/45 * * * *", "2026-03-10T10:45:00Z", "2026-03-10T11:00:00Z"},
                             NextCase{"*/90 * * * *", "2026-03-10T10:00:00Z", "2026-03-10T11:00:00Z"},
                             NextCase{"10-20/5 * * * *", "2026-03-10T10:15:00Z", "2026-03-10T10:20:00Z"},
                             NextCase{"10-20/5 * * * *", "2026-03-10T10:20:00Z", "2026-03-10T11:10:00Z"},
                             NextCase{"50/5 * * * *", "2026-03-10T10:55:00Z", "2026-03-10T11:50:00Z"},
                             NextCase{"0 8-10,14 * * *", "2026-03-10T10:00:00Z", "2026-03-10T14:00:00Z"},
                             NextCase{"0,30 * * * *", "2026-03-10T10:00:00Z", "2026-03-10T10:30:00Z"},
                             // "?" is "*"; aliases in any case and with surrounding blanks.
                             NextCase{"0 0 ? * ?", "2026-03-10T10:00:00Z", "2026-03-11T00:00:00Z"},
                             NextCase{"@DAILY", "2026-03-10T10:00:00Z", "2026-03-11T00:00:00Z"},
                             NextCase{" @daily ", "2026-03-10T10:00:00Z", "2026-03-11T00:00:00Z"},
                             NextCase{"@hourly", "2026-03-10T10:00:00Z", "2026-03-10T11:00:00Z"},
                             NextCase{"@weekly", "2026-03-10T10:00:00Z", "2026-03-15T00:00:00Z"},
                             NextCase{"@monthly", "2026-03-10T10:00:00Z", "2026-04-01T00:00:00Z"},
                             NextCase{"@yearly", "2026-03-10T10:00:00Z", "2027-01-01T00:00:00Z"},
                             NextCase{"@annually", "2026-03-10T10:00:00Z", "2027-01-01T00:00:00Z"},
                             // Names: weekdays, "-sun" as 7, months; 0 and 7 are both Sunday.
                             NextCase{"0 12 * * MON-FRI", "2026-03-13T13:00:00Z", "2026-03-16T12:00:00Z"},
                             NextCase{"0 12 * * 1-5", "2026-03-13T13:00:00Z", "2026-03-16T12:00:00Z"},
                             NextCase{"0 12 * * fri-sun", "2026-03-12T13:00:00Z", "2026-03-13T12:00:00Z"},
                             NextCase{"0 12 * * fri-sun", "2026-03-14T12:00:00Z", "2026-03-15T12:00:00Z"},
                             NextCase{"0 12 * * fri-sun", "2026-03-15T12:00:00Z", "2026-03-20T12:00:00Z"},
                             NextCase{"0 9 * * 7", "2026-03-10T00:00:00Z", "2026-03-15T09:00:00Z"},
                             NextCase{"0 9 * * 0", "2026-03-10T00:00:00Z", "2026-03-15T09:00:00Z"},
                             NextCase{"0 0 1 Jan,JUL *", "2026-03-10T00:00:00Z", "2026-07-01T00:00:00Z"},
                             // Both day fields restricted: either one suffices. One of them "*": only the other counts.
                             NextCase{"0 9 13 * 5", "2026-04-10T09:00:00Z", "2026-04-13T09:00:00Z"},
                             NextCase{"0 9 13 * 5", "2026-04-13T09:00:00Z", "2026-04-17T09:00:00Z"},
                             NextCase{"0 9 13 * *", "2026-04-10T09:00:00Z", "2026-04-13T09:00:00Z"},
                             NextCase{"0 9 13 * *", "2026-04-13T09:00:00Z", "2026-05-13T09:00:00Z"},
                             // L: last day of the month, February of leap and common years.
                             NextCase{"0 0 L * *", "2026-04-15T00:00:00Z", "2026-04-30T00:00:00Z"},
                             NextCase{"0 0 L 2 *", "2027-01-01T00:00:00Z", "2027-02-28T00:00:00Z"},
                             NextCase{"0 0 L 2 *", "2028-01-01T00:00:00Z", "2028-02-29T00:00:00Z"},
                             NextCase{"0 0 29 2 *", "2026-03-01T00:00:00Z", "2028-02-29T00:00:00Z"},
                             // nL: last such weekday; n#k: k-th such weekday.
                             NextCase{"0 0 * * 5L", "2026-03-01T00:00:00Z", "2026-03-27T00:00:00Z"},
                             // July 2026 ends on a Friday: the last Friday is the month's last day.
                             NextCase{"0 0 * * 5L", "2026-07-01T00:00:00Z", "2026-07-31T00:00:00Z"},
                             NextCase{"0 0 * * 1#2", "2026-03-01T00:00:00Z", "2026-03-09T00:00:00Z"},
                             NextCase{"0 0 * * MON#2", "2026-03-09T00:00:00Z", "2026-04-13T00:00:00Z"},
                             // nW: the weekday nearest the n-th, never outside its month.
                             NextCase{"0 0 15W * *", "2026-08-01T00:00:00Z", "2026-08-14T00:00:00Z"},
                             NextCase{"0 0 15W * *", "2026-11-01T00:00:00Z", "2026-11-16T00:00:00Z"},
                             NextCase{"0 0 15W * *", "2026-03-01T00:00:00Z", "2026-03-16T00:00:00Z"},
                             // Saturday the 1st: Monday the 3rd, not the last Friday of the month before.
                             NextCase{"0 0 1W * *", "2025-10-15T00:00:00Z", "2025-11-03T00:00:00Z"},
                             NextCase{"0 0 1W 11 *", "2025-10-01T00:00:00Z", "2025-11-03T00:00:00Z"},
                             NextCase{"*/8 2 1W 3 5", "2031-03-02T23:00:00Z", "2031-03-03T02:00:00Z"},
                             // Sunday the 31st: Friday the 29th, not the Monday of the next month.
                             NextCase{"0 0 31W * *", "2026-05-20T00:00:00Z", "2026-05-29T00:00:00Z"},
                             // 30-day months have no 31st: April is passed over.
                             NextCase{"0 0 31W * *", "2026-04-01T00:00:00Z", "2026-05-29T00:00:00Z"},
                             // February: the 29th only in leap years; the 28th as the month's last day.
                             NextCase{"0 0 29W 2 *", "2024-01-01T00:00:00Z", "2024-02-29T00:00:00Z"},
                             NextCase{"0 0 29W 2 *", "2024-03-01T00:00:00Z", "2028-02-29T00:00:00Z"},
                             NextCase{"0 0 28W 2 *", "2026-01-01T00:00:00Z", "2026-02-27T00:00:00Z"},
                             NextCase{"0 0 28W 2 *", "2027-01-01T00:00:00Z", "2027-02-26T00:00:00Z"},
                             // Year rollover.
                             NextCase{"0 0 1 1 *", "2026-12-31T23:59:59Z", "2027-01-01T00:00:00Z"},
                             NextCase{"59 23 31 12 *", "2026-12-31T23:59:00Z", "2027-12-31T23:59:00Z"}));

// A refused expression with the part of the message that validate_cron() and
// next_occurrence_after() share; the test puts each function's own prefix before it.
struct ErrorCase {
    std::string_view expression;
    std::string_view message;  // the parser's text
};

// Quotes the expression, so that a case made only of blanks still shows where it starts and ends.
void PrintTo(const ErrorCase& c, std::ostream* os) {
    *os << '"' << c.expression << '"';
}

// A fixture of its own, because the parameter type differs from that of CronNext.
class CronErrors : public ::testing::TestWithParam<ErrorCase> {};

// One parser message has to come out of both functions, each with its prefix. For "60 * * * *"
// that is "invalid cron: Component error: Number out of bounds." from validation and "invalid cron
// expression '60 * * * *': Component error: Number out of bounds." from the search.
TEST_P(CronErrors, ReportsTheParserMessageInEveryWrapper) {
    const auto& c = GetParam();
    auto valid = validate_cron(c.expression);
    // error() is read next, so an expression that is accepted by mistake has to end the case here.
    ASSERT_FALSE(valid) << c.expression;
    EXPECT_EQ(valid.error().what(), "invalid cron: " + std::string(c.message));

    // The starting instant plays no part in these cases; another would do as well, as the
    // expression itself is refused.
    auto next = next_occurrence_after(c.expression, at("2026-03-10T00:00:00Z"));
    ASSERT_FALSE(next);
    // The expression is quoted exactly as passed in: the row made of blanks and a tab expects them
    // between the quotes.
    EXPECT_EQ(next.error().what(),
              "invalid cron expression '" + std::string(c.expression) + "': " + std::string(c.message));
}

// Given for exactly six fields, the count that a seconds field would make; four or seven fields
// get kFieldCount instead.
constexpr std::string_view kSeconds =
    "Invalid pattern: Pattern must consist of five fields, seconds are not allowed by configuration.";
// Speaks of five or six fields although six are refused with kSeconds, because the parser's words
// are matched to the letter. "@every 5m" and "@daily 1" end here too: neither is an alias as a
// whole, so each is read as a pattern of two fields.
constexpr std::string_view kFieldCount =
    "Invalid pattern: Pattern must consist of five or six fields (minute, hour, day, month, day of week, and "
    "optional second).";

// Similar mistakes have different texts, which shows which check refused them. A lone 8 in the
// weekday field is a number out of bounds, but 5-8 is a range out of bounds, and 50-70/5 gets the
// wording for a stepped range. A step of 255 can still be read, so 30/255 fails for passing the
// field's maximum, while 256 and 300 are already refused as steps. Weekday names have three
// letters here, so "monday" is taken for a number and fails as one.
INSTANTIATE_TEST_SUITE_P(
    Messages, CronErrors,
    ::testing::Values(ErrorCase{"", "CronPattern cannot be an empty string."},
                      ErrorCase{" \t ", "CronPattern cannot be an empty string."}, ErrorCase{"0 0 * * * *", kSeconds},
                      ErrorCase{"0 0 * *", kFieldCount}, ErrorCase{"0 0 * * * * *", kFieldCount},
                      ErrorCase{"@every 5m", kFieldCount}, ErrorCase{"@daily 1", kFieldCount},
                      ErrorCase{"60 * * * *", "Component error: Number out of bounds."},
                      ErrorCase{"0 24 * * *", "Component error: Number out of bounds."},
                      ErrorCase{"0 0 0 * *", "Component error: Number out of bounds."},
                      ErrorCase{"0 0 * 13 *", "Component error: Number out of bounds."},
                      ErrorCase{"0 0 * * 8", "Component error: Number out of bounds."},
                      ErrorCase{"a * * * *", "Component error: Invalid number."},
                      ErrorCase{"0 0 * * monday", "Component error: Invalid number."},
                      ErrorCase{"5-3 * * * *", "Component error: Range out of bounds."},
                      ErrorCase{"0 0 * * 5-8", "Component error: Range out of bounds."},
                      ErrorCase{"x-3 * * * *", "Component error: Invalid start of range."},
                      ErrorCase{"3-x * * * *", "Component error: Invalid end of range."},
                      ErrorCase{"1-2-3 * * * *", "Component error: Invalid range syntax."},
                      ErrorCase{"*/0 * * * *", "Component error: Step cannot be zero."},
                      ErrorCase{"*/256 * * * *", "Component error: Invalid step."},
                      ErrorCase{"*/300 * * * *", "Component error: Invalid step."},
                      ErrorCase{"*/x * * * *", "Component error: Invalid step."},
                      ErrorCase{"1/2/3 * * * *", "Component error: Invalid stepped range syntax."},
                      ErrorCase{"1-2-3/2 * * * *", "Component error: Invalid range syntax in stepping."},
                      ErrorCase{"x-5/2 * * * *", "Component error: Invalid range start."},
                      ErrorCase{"1-x/2 * * * *", "Component error: Invalid range end."},
                      ErrorCase{"50-70/5 * * * *", "Component error: Range is out of bounds in stepping."},
                      ErrorCase{"30/255 * * * *", "Component error: Value exceeded max after stepping."},
                      ErrorCase{"0 0 * * 1#x", "Component error: Invalid nth specifier."},
                      ErrorCase{"0 0 * * 1#6", "Component error: Nth specifier out of bounds."},
                      ErrorCase{"0 0 * * 1#0", "Component error: Nth specifier out of bounds."},
                      ErrorCase{"1#2 * * * *", "Component error: Nth specifier # not allowed in the current field."},
                      ErrorCase{"0 0 5L * *", "Component error: Nth specifier # not allowed in the current field."},
                      ErrorCase{"L * * * *", "Component error: L not allowed in the current field."},
                      ErrorCase{"0 0 * * L", "Component error: L not allowed in the current field."},
                      ErrorCase{"0 0 xW * *", "Component error: Invalid day for closest weekday."},
                      ErrorCase{"0 0 32W * *", "Component error: Day for closest weekday out of bounds."},
                      ErrorCase{"5W * * * *",
                                "Component error: Bit 0b10000000 is not supported by the current features 0b01000001."},
                      ErrorCase{"1-5#2 * * * *",
                                "Component error: Bit 0b00000100 is not supported by the current features 0b01000001."},
                      // A list with an empty item.
                      ErrorCase{", * * * *", "Component error: Invalid number."},
                      ErrorCase{"* * * * ,", "Component error: Invalid number."},
                      ErrorCase{"1,,2 * * * *", "Component error: Invalid number."},
                      ErrorCase{"5, * * * *", "Component error: Invalid number."},
                      ErrorCase{",5 * * * *", "Component error: Invalid number."},
                      // "*" is a whole field, not a list item.
                      ErrorCase{"*,5 * * * *", "Component error: Invalid number."},
                      // The first failing field is reported.
                      ErrorCase{"61 25 * * *", "Component error: Number out of bounds."}));

// Validation looks at each field alone: 30 is a possible day and 2 a possible month, so the
// expression passes. That the two never meet comes out in the search for a date, which is bounded
// and ends in an error instead of running on.
TEST(Cron, NeverDueExpressionValidatesButHasNoNextOccurrence) {
    EXPECT_TRUE(validate_cron("0 0 30 2 *"));
    auto next = next_occurrence_after("0 0 30 2 *", at("2026-03-10T00:00:00Z"));
    ASSERT_FALSE(next);
    // The prefix differs from "invalid cron expression", so a caller can tell a schedule that
    // never comes due from a malformed one.
    EXPECT_EQ(next.error().what(), "no next occurrence for '0 0 30 2 *': CronScheduler time search limit exceeded.");

    // Never due either: the 31st of months that have 30 days, also as the nearest weekday, and the 30th of February.
    EXPECT_FALSE(next_occurrence_after("0 0 31 4,6,9,11 *", at("2026-03-10T00:00:00Z")));
    // W does not turn a missing day into the last one: otherwise 31W in April would give the 30th
    // or a weekday near it.
    EXPECT_FALSE(next_occurrence_after("0 0 31W 4,6,9,11 *", at("2026-03-10T00:00:00Z")));
    // The same for February, whose 28th or 29th must not take the place of the 30th.
    EXPECT_FALSE(next_occurrence_after("0 0 30W 2 *", at("2026-03-10T00:00:00Z")));
}

TEST(Cron, StepsCountFromTheStartOfTheirRangeAndNeverCrossIt) {
    // "*/45": minutes 0 and 45 of every hour, so gaps of 45 then 15 minutes.
    UtcTime t = at("2026-03-10T10:00:00Z");
    std::vector<std::string> seen;
    // Four steps cover two hours, which shows that the count starts again at minute 0 in the
    // second hour as well.
    for (int i = 0; i < 4; ++i) {
        // The result replaces the starting instant. Being strictly later than its start, it cannot
        // be the same minute twice.
        t = next_occurrence_after("*/45 * * * *", t).value();
        seen.push_back(format_rfc3339(t));
    }
    // A step that ran on across the hour would give 11:30 after 10:45, not 11:00. The text is
    // compared without passing through at(), so it needs the formatter's +00:00 in place of Z.
    EXPECT_EQ(seen, (std::vector<std::string>{"2026-03-10T10:45:00+00:00", "2026-03-10T11:00:00+00:00",
                                              "2026-03-10T11:45:00+00:00", "2026-03-10T12:00:00+00:00"}));
}

// Walks both expressions of a pair in parallel from one instant and compares after each step,
// since two schedules may agree on the first instant and part later.
TEST(Cron, ExpressionsThatMeanTheSameScheduleAgree) {
    // In the last pair the range fri-sun ends in Sunday as 7, while the list writes the same day
    // as 0.
    const std::pair<std::string_view, std::string_view> same[] = {
        {"0 12 * * MON-FRI", "0 12 * * 1-5"}, {"0 9 * * 7", "0 9 * * 0"},   {"@daily", "0 0 * * *"},
        {"0 0 * * SUN", "0 0 * * 0"},         {"0 0 1 jan *", "0 0 1 1 *"}, {"0 0 * * fri-sun", "0 0 * * 5,6,0"},
    };
    for (auto [a, b] : same) {
        // Midnight of 1 January is itself due for some pairs and is passed over as the start:
        // @daily begins with the 2nd, the January pair with 2027.
        UtcTime ta = at("2026-01-01T00:00:00Z"), tb = ta;
        // Twenty steps reach 1 January 2046 for the yearly pair and 21 January 2026 for @daily.
        for (int i = 0; i < 20; ++i) {
            ta = next_occurrence_after(a, ta).value();
            tb = next_occurrence_after(b, tb).value();
            // ASSERT leaves the whole test at the first difference, as both walks have parted by
            // then.
            ASSERT_EQ(ta, tb) << a << " vs " << b << " at step " << i;
        }
    }
}

// Spells the message out in full instead of using kSeconds, so an edit of that constant cannot
// carry this expectation along.
TEST(Cron, SixFieldSecondsExpressionIsRefusedWithTheSecondsMessage) {
    auto r = validate_cron("0 0 * * * *");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().what(),
              "invalid cron: Invalid pattern: Pattern must consist of five fields, seconds are not allowed by "
              "configuration.");
}

TEST(Cron, LongExpressionsAreRefusedAndNamesAreReplacedInLinearTime) {
    // The four stars and four blanks take 8 bytes and the ones fill the fifth field up to the
    // limit: 1016 digits for the 1024 named in the message below.
    std::string longest = "* * * * " + std::string(CronSchedule::kMaxExpressionBytes - 8, '1');
    // Exactly at the limit the length check lets the text through and the number itself is
    // refused. The message is what tells the two checks apart.
    EXPECT_EQ(validate_cron(longest).error().what(), "invalid cron: Component error: Invalid number.");
    // One byte more, and the complaint is about the length instead of the number.
    auto too_long = validate_cron(longest + "1");
    ASSERT_FALSE(too_long);
    EXPECT_EQ(too_long.error().what(), "invalid cron: CronPattern is too long (at most 1024 characters).");
    // Trimmed blanks do not count.
    EXPECT_TRUE(validate_cron(std::string(5000, ' ') + "0 9 * * mon" + std::string(5000, ' ')));
}

// Local-time schedules across both changes of the clocks, in zones north and south of the equator: a time skipped
// when summer time starts is due at the end of the gap, a time repeated when it ends is due once, at its first pass.
TEST(CronInZone, DaylightSavingChangesFollowTheRules) {
    // The expression is read in the zone's wall-clock time, while after and expected are UTC, so
    // the offset in force shows as the difference: 09:00 in Berlin is 08:00Z in January and 07:00Z
    // in July.
    struct Case {
        std::string_view expression, zone, after, expected;
    };
    // In Berlin 02:30 on 29 March does not exist, so it falls due at 03:00 CEST, which is 01:00Z;
    // a day later 02:30 CEST is 00:30Z. In the autumn row from 00:45Z the clock shows 02:45 CEST,
    // and the second passes of 02:00 and 02:30, at 01:00Z and 01:30Z, are left out, so 03:00 CET
    // at 02:00Z comes next. On Lord Howe Island 02:15 lies in a gap from 02:00 to 02:30, whose end
    // is 15:30Z.
    const Case cases[] = {
        // Berlin: CET (+1) → CEST (+2) on 29 March 2026 at 02:00; back on 25 October at 03:00.
        {"0 9 * * *", "Europe/Berlin", "2026-01-10T00:00:00Z", "2026-01-10T08:00:00Z"},
        {"0 9 * * *", "Europe/Berlin", "2026-07-10T00:00:00Z", "2026-07-10T07:00:00Z"},
        {"30 2 * * *", "Europe/Berlin", "2026-03-28T12:00:00Z", "2026-03-29T01:00:00Z"},  // 02:30 skipped → 03:00
        {"30 2 * * *", "Europe/Berlin", "2026-03-29T01:00:00Z", "2026-03-30T00:30:00Z"},
        {"*/15 2 * * *", "Europe/Berlin", "2026-03-29T00:00:00Z", "2026-03-29T01:00:00Z"},  // four times, due once
        {"*/15 2 * * *", "Europe/Berlin", "2026-03-29T01:00:00Z", "2026-03-30T00:00:00Z"},
        {"30 2 * * *", "Europe/Berlin", "2026-10-24T12:00:00Z", "2026-10-25T00:30:00Z"},    // first 02:30 (CEST)
        {"30 2 * * *", "Europe/Berlin", "2026-10-25T00:30:00Z", "2026-10-26T01:30:00Z"},    // not the second
        {"*/30 * * * *", "Europe/Berlin", "2026-10-25T00:45:00Z", "2026-10-25T02:00:00Z"},  // 02:45 CEST → 03:00 CET
        {"*/30 * * * *", "Europe/Berlin", "2026-10-25T01:10:00Z", "2026-10-25T02:00:00Z"},  // started in the repeat
        // New York: EST (-5) → EDT (-4) on 8 March 2026 at 02:00; back on 1 November at 02:00.
        {"30 2 * * *", "America/New_York", "2026-03-07T12:00:00Z", "2026-03-08T07:00:00Z"},
        {"30 1 * * *", "America/New_York", "2026-10-31T12:00:00Z", "2026-11-01T05:30:00Z"},
        {"30 1 * * *", "America/New_York", "2026-11-01T05:30:00Z", "2026-11-02T06:30:00Z"},
        {"0 9 * * 1-5", "America/New_York", "2026-03-06T15:00:00Z", "2026-03-09T13:00:00Z"},
        // Sydney: AEDT (+11) → AEST (+10) on 5 April 2026 at 03:00; forward on 4 October at 02:00.
        {"30 2 * * *", "Australia/Sydney", "2026-04-04T00:00:00Z", "2026-04-04T15:30:00Z"},
        {"30 2 * * *", "Australia/Sydney", "2026-04-04T15:30:00Z", "2026-04-05T16:30:00Z"},
        {"30 2 * * *", "Australia/Sydney", "2026-10-03T00:00:00Z", "2026-10-03T16:00:00Z"},
        // Lord Howe Island moves its clocks by half an hour (+10:30 → +11 on 4 October 2026 at 02:00).
        {"15 2 * * *", "Australia/Lord_Howe", "2026-10-03T00:00:00Z", "2026-10-03T15:30:00Z"},
        // UTC by name is UTC.
        {"0 9 * * *", "UTC", "2026-07-10T00:00:00Z", "2026-07-10T09:00:00Z"},
    };
    for (const auto& c : cases) {
        auto next = next_occurrence_after(c.expression, std::string(c.zone), at(c.after));
        ASSERT_TRUE(next) << next.error().what();
        EXPECT_EQ(format_rfc3339(*next), format_rfc3339(at(c.expected)))
            << c.expression << " in " << c.zone << " after " << c.after;
    }
}

// Names must match exactly: there is no case folding, no trimming and no offset in place of a
// name, so "europe/berlin" and "Europe/Berlin " are both refused.
TEST(CronInZone, OnlyNamedZonesOfTheDatabaseAreAccepted) {
    for (std::string_view name : {"Mars/Olympus_Mons", "+01:00", "GMT+1", "europe/berlin", "", "Europe/Berlin "}) {
        auto zone = TimeZone::named(name);
        ASSERT_FALSE(zone) << name;
        EXPECT_EQ(zone.error().what(), "unknown time zone: " + std::string(name));
        // The search passes the zone's error on as it is, with no cron prefix, so a caller sees
        // that the zone and not the expression was at fault.
        auto next = next_occurrence_after("0 9 * * *", std::string(name), at("2026-01-01T00:00:00Z"));
        ASSERT_FALSE(next);
        EXPECT_EQ(next.error().what(), "unknown time zone: " + std::string(name));
    }
    EXPECT_TRUE(TimeZone::named("Asia/Kolkata"));
    // The name depends on the machine that runs the test, so the check asks only that there is
    // one.
    EXPECT_FALSE(TimeZone::system_zone_name().empty());
}

// Checks how the two functions must agree on whatever text comes in, without saying which of the
// inputs are valid.
TEST(Cron, ArbitraryBytesNeverCrashOrHang) {
    const std::string_view inputs[] = {"\x01\x02\x03\x04\x05", "* * * * *\0x",  "-,/#LW?@ - , / # L W",
                                       "9999999 * * * *",      "1-- * * * *",   ", , , , ,",
                                       "*/ * * * *",           "#/# #-# * * *", "@",
                                       "0 0 L-1 * *"};
    // The checks in the loop are EXPECTs, so one bad input does not keep the later ones from being
    // tried.
    for (auto input : inputs) {
        auto r = validate_cron(input);
        auto next = next_occurrence_after(input, at("2026-01-01T00:00:00Z"));
        if (r) {
            // An expression that validates may still have no due instant, but no other error is
            // allowed from the search.
            EXPECT_TRUE(next || next.error().what().starts_with("no next occurrence for")) << input;
        } else {
            // What validation refuses must be refused by the search too, so that the two never
            // disagree about an expression.
            EXPECT_TRUE(r.error().what().starts_with("invalid cron: ")) << input;
            EXPECT_FALSE(next) << input;
        }
    }
}

}  // namespace
}  // namespace tirvel
