/*
 * Converts between UTC instants with nanosecond precision and RFC 3339 text. The parser moves one
 * position through the text with small readers that advance only on success, then checks the
 * calendar and the range before it computes the instant. Formatting splits an instant into its day
 * and the time within that day. Both directions work without locale or time zone data.
 */
#include "support/time.h"

#include <cstdio>

namespace tirvel {

namespace {

using namespace std::chrono;

// width is a minimum: shorter values get leading zeros, longer ones are not cut.
void append_digits(std::string& out, long long value, int width) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%0*lld", width, value);
    out += buf;
}

std::string format_date(year_month_day ymd) {
    std::string out;
    append_digits(out, static_cast<int>(ymd.year()), 4);
    out += '-';
    append_digits(out, static_cast<unsigned>(ymd.month()), 2);
    out += '-';
    append_digits(out, static_cast<unsigned>(ymd.day()), 2);
    return out;
}

// Reads exactly `width` digits at `pos`; false when any of them is not a digit.
bool read_fixed(std::string_view s, std::size_t& pos, int width, int& value) {
    // Checked before any character is read. pos moves only once the whole field has been read, but
    // value may hold a partial number after a failure.
    if (pos + width > s.size()) return false;
    value = 0;
    for (int i = 0; i < width; ++i) {
        char c = s[pos + i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    pos += width;
    return true;
}

bool expect(std::string_view s, std::size_t& pos, char c) {
    if (pos >= s.size() || s[pos] != c) return false;
    ++pos;
    return true;
}

}  // namespace

std::string format_rfc3339(UtcTime t) {
    // Rounds down, not towards zero, so in_day is not negative before 1970: one nanosecond before
    // the epoch is 23:59:59.999999999 on 1969-12-31.
    auto day = floor<days>(t);
    auto in_day = t - day;
    auto ns = in_day.count() % 1'000'000'000;
    auto secs = duration_cast<seconds>(in_day).count();

    std::string out = format_date(year_month_day{day});
    out += 'T';
    append_digits(out, secs / 3600, 2);
    out += ':';
    append_digits(out, secs / 60 % 60, 2);
    out += ':';
    append_digits(out, secs % 60, 2);
    if (ns != 0) {
        out += '.';
        // Takes the shortest group that loses nothing: 250'000'000 ns gives ".250", 250'500'000
        // gives ".250500".
        if (ns % 1'000'000 == 0) {
            append_digits(out, ns / 1'000'000, 3);
        } else if (ns % 1'000 == 0) {
            append_digits(out, ns / 1'000, 6);
        } else {
            append_digits(out, ns, 9);
        }
    }
    out += "+00:00";
    return out;
}

std::string format_utc_date(UtcTime t) {
    return format_date(year_month_day{floor<days>(t)});
}

Result<OffsetTime> parse_rfc3339_with_offset(std::string_view s) {
    auto bad = [&] { return fail("invalid RFC 3339 time '" + std::string(s) + "'"); };
    std::size_t pos = 0;
    int y, mo, d, h, mi, sec;
    if (!read_fixed(s, pos, 4, y) || !expect(s, pos, '-') || !read_fixed(s, pos, 2, mo) || !expect(s, pos, '-') ||
        !read_fixed(s, pos, 2, d)) {
        return bad();
    }
    if (pos >= s.size() || (s[pos] != 'T' && s[pos] != 't' && s[pos] != ' ')) return bad();
    ++pos;
    if (!read_fixed(s, pos, 2, h) || !expect(s, pos, ':') || !read_fixed(s, pos, 2, mi) || !expect(s, pos, ':') ||
        !read_fixed(s, pos, 2, sec)) {
        return bad();
    }
    long long fraction_ns = 0;
    if (pos < s.size() && s[pos] == '.') {
        ++pos;
        int digits = 0;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
            // Later digits are still consumed, but leaving them out keeps the fraction below one
            // second.
            if (digits < 9) fraction_ns = fraction_ns * 10 + (s[pos] - '0');
            ++digits;
            ++pos;
        }
        if (digits == 0) return bad();
        // Scales to nanoseconds: ".25" reads as 25 with two digits, and seven multiplications make
        // it 250'000'000.
        for (int i = digits; i < 9; ++i) fraction_ns *= 10;
    }
    int offset_minutes = 0;
    if (pos < s.size() && (s[pos] == 'Z' || s[pos] == 'z')) {
        ++pos;
    } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
        int sign = s[pos] == '-' ? -1 : 1;
        ++pos;
        int oh, om;
        // The range tests come last, when both numbers are known to have been read.
        if (!read_fixed(s, pos, 2, oh) || !expect(s, pos, ':') || !read_fixed(s, pos, 2, om) || oh > 23 || om > 59) {
            return bad();
        }
        // The sign covers hours and minutes alike: "-05:30" is -330.
        offset_minutes = sign * (oh * 60 + om);
    } else {
        return bad();
    }
    if (pos != s.size()) return bad();

    year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    // ok() refuses dates such as 30 February. A leap second written as 60 is refused as well.
    if (!ymd.ok() || h > 23 || mi > 59 || sec > 59) return bad();
    auto out_of_range = [&] { return fail("RFC 3339 time '" + std::string(s) + "' is out of range"); };
    // Has to come before the sum below, which would overflow 64-bit nanoseconds for distant years.
    if (y < 1678 || y > 2261) return out_of_range();

    UtcTime t = sys_days{ymd} + hours{h} + minutes{mi} + seconds{sec} + nanoseconds{fraction_ns};
    // The text gives local time, so the offset is taken off: 10:00+02:00 is 08:00 UTC.
    UtcTime utc = t - minutes{offset_minutes};
    // The range holds for the UTC instant too, so that whatever is read can be written and read back.
    int utc_year = static_cast<int>(year_month_day{floor<days>(utc)}.year());
    // The offset can cross a year's end: 1678-01-01T00:00:00+01:00 falls in 1677 and is refused.
    if (utc_year < 1678 || utc_year > 2261) return out_of_range();
    return OffsetTime{utc, minutes{offset_minutes}};
}

Result<UtcTime> parse_rfc3339(std::string_view s) {
    auto parsed = parse_rfc3339_with_offset(s);
    if (!parsed) return std::unexpected(parsed.error());
    return parsed->utc;
}

}  // namespace tirvel
