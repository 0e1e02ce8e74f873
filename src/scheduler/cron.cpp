/*
 * Parses five-field cron expressions and finds the next minute at which one is due.
 * CronSchedule::parse() rewrites aliases and names into numbers, lets one Field per column collect
 * its values, and condenses them into bit masks in which bit n stands for the value n.
 * next_after() then walks the calendar from the given time, skipping months, days and hours that
 * the masks rule out. The variant with a zone runs the same search on local wall-clock time and
 * converts each hit back to an instant.
 */
#include "scheduler/cron.h"

#include <bit>
#include <cctype>
#include <optional>
#include <vector>

#include "support/text.h"

namespace tirvel {

namespace {

using namespace std::chrono;

// What a value in a field stands for. The bit values appear in error texts, so they are fixed.
constexpr std::uint8_t kAll = 1;
constexpr std::uint8_t kNthMask = 0b0011'1110;  // "#1" is bit 1 … "#5" is bit 5
constexpr std::uint8_t kLast = 1 << 6;
constexpr std::uint8_t kClosestWeekday = 1 << 7;

using Expected = std::expected<void, std::string>;

std::unexpected<std::string> component_error(std::string text) {
    return std::unexpected("Component error: " + std::move(text));
}

// Has a fixed width of eight digits: 4 becomes "0b00000100".
std::string binary8(std::uint8_t v) {
    std::string out = "0b";
    for (int i = 7; i >= 0; --i) out += (v >> i & 1) ? '1' : '0';
    return out;
}

// A whole number from 0 to 255 written in decimal digits only.
std::optional<int> parse_u8(std::string_view s) {
    // Three digits at most keep `v` below 1000, so it cannot overflow. Leading zeros are fine
    // within that length: "007" is 7, "0007" is refused.
    if (s.empty() || s.size() > 3) return std::nullopt;
    int v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    if (v > 255) return std::nullopt;
    return v;
}

// Always yields at least one part, and empty parts are kept so that callers can refuse them. The
// parts are views into `s`, which must outlive them.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        auto at = s.find(sep, start);
        // Without a further separator `at - start` is a huge count, which substr() cuts to the
        // rest of the text.
        parts.push_back(s.substr(start, at - start));
        if (at == std::string_view::npos) break;
        start = at + 1;
    }
    return parts;
}

// One field's values and their special forms, filled in by parse().
class Field {
  public:
    // kAll and kLast belong to each field, so both bits show up in the error text of set(): the
    // minute field prints its features as 0b01000001.
    Field(int min, int max, std::uint8_t features) : min_(min), max_(max), features_(features | kAll | kLast) {}

    Expected parse(std::string_view text) {
        if (text == "*") {
            for (int v = min_; v <= max_; ++v) bits_[v] |= kAll;
            return {};
        }
        for (auto part : split(text, ',')) {
            if (part.empty()) return component_error("Invalid number.");  // "1,,2", "5,", ","
            // Starts out as success, which is what the "l" branch leaves in it.
            Expected r;
            // The step is tested before the range because "10-30/5" contains both signs, and
            // parse_step() reads the range itself.
            if (part.find('/') != std::string_view::npos) {
                r = parse_step(part);
            } else if (part.find('-') != std::string_view::npos) {
                r = parse_range(part);
            } else if (part.find('w') != std::string_view::npos) {
                r = parse_closest_weekday(part);
            } else if (part == "l") {
                // A lone "l", the last day of the month, has no feature bit of its own; the
                // closest-weekday feature, which only the day-of-month field has, stands in for
                // it.
                if (!(features_ & kClosestWeekday)) return component_error("L not allowed in the current field.");
                last_ = true;
            } else {
                std::string number(part);
                // A text that already has a "#" is left alone, so "5#l" does not turn into "5##l".
                if (number.back() == 'l' && number.find('#') == std::string::npos) {
                    number.insert(number.size() - 1, "#");  // "5l" is "5#l"
                }
                bool nth_allowed = (features_ & kNthMask) == kNthMask;
                if (number.find('#') != std::string::npos && !nth_allowed) {
                    return component_error("Nth specifier # not allowed in the current field.");
                }
                if (number.find('l') != std::string::npos && !nth_allowed) {
                    return component_error("L not allowed in the current field.");
                }
                r = parse_number(number);
            }
            if (!r) return r;
        }
        return {};
    }

    bool has(int v, std::uint8_t bit = kAll) const { return bits_[v] & bit; }
    bool last() const { return last_; }

    // Collects the values that carry `bit` into an integer. Mask must be wide enough for the
    // field's largest value, for example 64 bits for minutes up to 59.
    template <class Mask>
    Mask mask(std::uint8_t bit = kAll) const {
        Mask m = 0;
        for (int v = min_; v <= max_; ++v) {
            if (bits_[v] & bit) m |= Mask{1} << v;
        }
        return m;
    }

    // Day of week: 7 is another name for Sunday.
    void fold_seven_onto_zero() { bits_[0] |= bits_[7], bits_[7] = 0; }

  private:
    // Bits are added and never cleared, so duplicates such as "5,5" do no harm, and one value can
    // carry several forms: "5,5#2" sets both on weekday 5.
    Expected set(int pos, std::uint8_t bit) {
        if (pos < min_ || pos > max_) {
            return component_error("Position " + std::to_string(pos) + " is out of bounds for the current range (" +
                                   std::to_string(min_) + "-" + std::to_string(max_) + ").");
        }
        // "1-5#2" in the minute field ends here: bit 0b00000100 is not among the features
        // 0b01000001.
        if ((features_ & bit) != bit) {
            return component_error("Bit " + binary8(bit) + " is not supported by the current features " +
                                   binary8(features_) + ".");
        }
        bits_[pos] |= bit;
        return {};
    }

    // "#k" selects the k-th such weekday of the month, a trailing "l" the last one; anything else is a plain value.
    static std::expected<std::uint8_t, std::string> occurrence_bit(std::string_view part) {
        // Tested before "#", since the "l" of "5#l" is no number. back() needs a part that is not
        // empty, which parse() has made sure of.
        if (part.back() == 'l') return kLast;
        auto hash = part.find('#');
        if (hash == std::string_view::npos) return kAll;
        auto nth = parse_u8(part.substr(hash + 1));
        if (!nth) return component_error("Invalid nth specifier.");
        if (*nth < 1 || *nth > 5) return component_error("Nth specifier out of bounds.");
        // "#2" gives 1 << 2, the same position that day_of_week_matches() looks up for the second
        // week.
        return static_cast<std::uint8_t>(1 << *nth);
    }

    static std::string_view before_hash(std::string_view part) { return part.substr(0, part.find('#')); }

    Expected parse_number(std::string_view part) {
        auto bit = occurrence_bit(part);
        if (!bit) return std::unexpected(bit.error());
        auto n = parse_u8(before_hash(part));
        if (!n) return component_error("Invalid number.");
        if (*n < min_ || *n > max_) return component_error("Number out of bounds.");
        return set(*n, *bit);
    }

    Expected parse_range(std::string_view part) {
        auto bit = occurrence_bit(part);
        if (!bit) return std::unexpected(bit.error());
        auto bounds = split(before_hash(part), '-');
        if (bounds.size() != 2) return component_error("Invalid range syntax.");
        auto start = parse_u8(bounds[0]);
        if (!start) return component_error("Invalid start of range.");
        auto end = parse_u8(bounds[1]);
        if (!end) return component_error("Invalid end of range.");
        // A range does not wrap around: "22-3" in the hour field is refused.
        if (*start > *end || *start < min_ || *end > max_) return component_error("Range out of bounds.");
        for (int v = *start; v <= *end; ++v) {
            if (auto r = set(v, *bit); !r) return r;
        }
        return {};
    }

    Expected parse_step(std::string_view part) {
        auto bit = occurrence_bit(part);
        if (!bit) return std::unexpected(bit.error());
        auto pieces = split(before_hash(part), '/');
        if (pieces.size() != 2) return component_error("Invalid stepped range syntax.");
        auto step = parse_u8(pieces[1]);
        if (!step) return component_error("Invalid step.");
        if (*step == 0) return component_error("Step cannot be zero.");

        int start = min_, end = max_;
        if (pieces[0] != "*") {
            if (pieces[0].find('-') != std::string_view::npos) {
                auto bounds = split(pieces[0], '-');
                if (bounds.size() != 2) return component_error("Invalid range syntax in stepping.");
                auto s = parse_u8(bounds[0]);
                if (!s) return component_error("Invalid range start.");
                auto e = parse_u8(bounds[1]);
                if (!e) return component_error("Invalid range end.");
                start = *s, end = *e;
            } else {
                auto s = parse_u8(pieces[0]);
                if (!s) return component_error("Invalid range start.");
                start = *s;
            }
        }
        if (start < min_ || end > max_ || start > end) return component_error("Range is out of bounds in stepping.");
        // Values are counted in one byte, as the expression's numbers are: a step that would pass 255 is refused.
        for (int v = start; v <= end; v += *step) {
            if (auto r = set(v, *bit); !r) return r;
            if (v + *step > 255) return component_error("Value exceeded max after stepping.");
        }
        return {};
    }

    Expected parse_closest_weekday(std::string_view part) {
        auto w = part.find('w');
        auto day = parse_u8(part.substr(0, w));
        // The "w" has to be the last character: "15w" passes, "15w3" does not. A field without
        // this feature refuses the bit in set().
        if (!day || w + 1 != part.size()) return component_error("Invalid day for closest weekday.");
        if (*day < min_ || *day > max_) return component_error("Day for closest weekday out of bounds.");
        return set(*day, kClosestWeekday);
    }

    int min_, max_;
    std::uint8_t features_;
    std::array<std::uint8_t, 64> bits_{};
    bool last_ = false;
};

constexpr std::pair<std::string_view, std::string_view> kAliases[] = {
    {"@yearly", "0 0 1 1 *"}, {"@annually", "0 0 1 1 *"}, {"@monthly", "0 0 1 * *"},
    {"@weekly", "0 0 * * 0"}, {"@daily", "0 0 * * *"},    {"@hourly", "0 * * * *"},
};
constexpr std::string_view kDayNames[] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};
constexpr std::string_view kMonthNames[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                            "jul", "aug", "sep", "oct", "nov", "dec"};

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Builds a new string in one pass, so that a long run of names costs linear time.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
    // `from` must not be empty: the search moves forward by its length and would otherwise stay in
    // place forever.
    std::string out;
    out.reserve(s.size());
    std::size_t start = 0;
    for (auto at = s.find(from); at != std::string::npos; at = s.find(from, start)) {
        out.append(s, start, at - start).append(to);
        start = at + from.size();
    }
    out.append(s, start);
    s = std::move(out);
}

std::vector<std::string_view> split_blanks(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && is_blank(s[i])) ++i;
        std::size_t start = i;
        while (i < s.size() && !is_blank(s[i])) ++i;
        if (i > start) out.push_back(s.substr(start, i - start));
    }
    return out;
}

unsigned last_day_of(year_month ym) {
    return static_cast<unsigned>((ym / last).day());
}

// c_encoding() counts from Sunday as 0 to Saturday as 6, the numbering that kDayNames and the
// weekday masks use.
int weekday_of(year_month_day ymd) {
    return static_cast<int>(weekday{sys_days{ymd}}.c_encoding());
}

int day_number(year_month_day ymd) {
    return static_cast<int>(static_cast<unsigned>(ymd.day()));
}

int next_bit_at_or_after(std::uint64_t mask, int from) {
    // Shifting a 64-bit value by 64 or more is undefined, hence the early return. With bits 0 and
    // 30 set, from 15 gives 30 and from 31 gives -1.
    if (from >= 64) return -1;
    std::uint64_t rest = mask >> from;
    return rest ? from + std::countr_zero(rest) : -1;
}

}  // namespace

// The text is rewritten in a fixed order before it is split: "?" to "*", alias to its five fields,
// lower case, then names to numbers. Names must be gone before the fields are parsed, because the
// "w" of "wed" would otherwise be taken for the closest-weekday form.
std::expected<CronSchedule, std::string> CronSchedule::parse(std::string_view input) {
    std::string_view trimmed = trim_blanks(input);
    if (trimmed.empty()) return std::unexpected("CronPattern cannot be an empty string.");
    if (trimmed.size() > kMaxExpressionBytes) {
        return std::unexpected("CronPattern is too long (at most " + std::to_string(kMaxExpressionBytes) +
                               " characters).");
    }

    std::string text(trimmed);
    replace_all(text, "?", "*");
    if (text.find('@') != std::string::npos) {
        for (auto [alias, expansion] : kAliases) {
            // An alias must be the whole text. One that is not in the table stays as it is and
            // fails the field checks further down.
            if (lower(text) == alias) {
                text = expansion;
                break;
            }
        }
    }
    text = lower(text);
    // Has to come before the day names: "fri-sun" becomes "5-7", while "5-0" would be refused as a
    // range that runs backwards.
    replace_all(text, "-sun", "-7");
    for (int i = 0; i < 7; ++i) replace_all(text, kDayNames[i], std::to_string(i));
    for (int i = 0; i < 12; ++i) replace_all(text, kMonthNames[i], std::to_string(i + 1));

    auto fields = split_blanks(text);
    if (fields.size() == 6) {
        return std::unexpected(
            "Invalid pattern: Pattern must consist of five fields, seconds are not allowed by configuration.");
    }
    if (fields.size() != 5) {
        return std::unexpected(
            "Invalid pattern: Pattern must consist of five or six fields (minute, hour, day, month, day of week, and "
            "optional second).");
    }

    Field minute(0, 59, 0), hour(0, 23, 0), day_of_month(1, 31, kClosestWeekday), month(1, 12, 0),
        day_of_week(0, 7, kNthMask);
    Field* order[] = {&minute, &hour, &day_of_month, &month, &day_of_week};
    for (int i = 0; i < 5; ++i) {
        if (auto r = order[i]->parse(fields[i]); !r) return std::unexpected(r.error());
    }
    // Must run before the masks are taken: weekdays_ has eight bits and the loop over nth_ stops
    // at 6, so a form given for 7, such as "7#2", is found only under 0.
    day_of_week.fold_seven_onto_zero();

    CronSchedule s;
    s.minutes_ = minute.mask<std::uint64_t>();
    s.hours_ = hour.mask<std::uint32_t>();
    s.days_ = day_of_month.mask<std::uint32_t>();
    s.closest_weekday_ = day_of_month.mask<std::uint32_t>(kClosestWeekday);
    s.last_day_ = day_of_month.last();
    s.months_ = month.mask<std::uint16_t>();
    s.weekdays_ = day_of_week.mask<std::uint8_t>();
    s.last_weekday_ = day_of_week.mask<std::uint8_t>(kLast);
    for (int w = 0; w < 7; ++w) {
        for (int k = 1; k <= 5; ++k) {
            if (day_of_week.has(w, static_cast<std::uint8_t>(1 << k))) s.nth_[w] |= static_cast<std::uint8_t>(1 << k);
        }
    }
    s.any_day_of_month_ = fields[2] == "*";
    s.any_day_of_week_ = fields[4] == "*";
    return s;
}

// Tries three rules in turn: listed days, the last day, and the closest weekdays, which are
// recomputed for this month because they depend on where its weekends fall.
bool CronSchedule::day_of_month_matches(year_month_day ymd) const {
    int d = day_number(ymd);
    if (days_ >> d & 1) return true;
    year_month ym = ymd.year() / ymd.month();
    int last_day = static_cast<int>(last_day_of(ym));
    if (last_day_ && d == last_day) return true;
    if (!closest_weekday_) return false;
    // "nW": the weekday nearest the n-th within the same month. A Saturday moves to the Friday before, unless that
    // is in the previous month (then the Monday after); a Sunday to the Monday after, unless that is in the next
    // month (then the Friday before). A month without an n-th has no such day.
    for (int n = 1; n <= last_day; ++n) {
        if (!(closest_weekday_ >> n & 1)) continue;
        int target = n;
        int w = weekday_of(year_month_day{ym / std::chrono::day(static_cast<unsigned>(n))});
        // If the 1st is a Saturday, "1w" moves to Monday the 3rd; if the 31st is a Sunday and ends
        // the month, "31w" moves back to Friday the 29th. A weekday keeps its own number.
        if (w == 6) target = n > 1 ? n - 1 : n + 2;
        if (w == 0) target = n < last_day ? n + 1 : n - 2;
        if (target == d) return true;
    }
    return false;
}

bool CronSchedule::day_of_week_matches(year_month_day ymd) const {
    int w = weekday_of(ymd);
    int d = day_number(ymd);
    if (weekdays_ >> w & 1) return true;
    // (d - 1) / 7 + 1 is the occurrence within the month: days 1 to 7 are the first, 8 to 14 the
    // second, and 29 to 31 the fifth.
    if (nth_[w] >> ((d - 1) / 7 + 1) & 1) return true;
    // It is the last such weekday when a week later lies outside the month: with 30 days, the 24th
    // qualifies (31 > 30) and the 23rd does not.
    return (last_weekday_ >> w & 1) && static_cast<unsigned>(d + 7) > last_day_of(ymd.year() / ymd.month());
}

// When both day fields are restricted, either one is enough: "0 0 13 * 5" is due on each 13th and
// on each Friday. A star has all its bits set, so it must be left out of the "or", or it would
// match every day.
bool CronSchedule::day_matches(year_month_day ymd) const {
    if (any_day_of_month_ && any_day_of_week_) return true;
    if (any_day_of_month_) return day_of_week_matches(ymd);
    if (any_day_of_week_) return day_of_month_matches(ymd);
    return day_of_month_matches(ymd) || day_of_week_matches(ymd);
}

std::expected<UtcTime, std::string> CronSchedule::next_after(UtcTime after) const {
    constexpr int kLastYear = 4999;
    constexpr auto kLimit = "CronScheduler time search limit exceeded.";
    if (!minutes_ || !hours_ || !months_) return std::unexpected(kLimit);  // an empty field is never due
    // Days of the month alone that no chosen month ever has ("30 2", "31W 4,6"): never due, known without walking
    // three thousand years of calendar.
    if (!any_day_of_month_ && any_day_of_week_ && !last_day_) {
        static constexpr unsigned kLongest[13] = {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        bool possible = false;
        for (unsigned m = 1; m <= 12; ++m) {
            // For February, 2 << 29 sets bit 30, and subtracting 2 leaves bits 1 to 29: the 29th
            // stays possible thanks to leap years, the 30th does not.
            std::uint64_t existing = (std::uint64_t{2} << kLongest[m]) - 2;  // bits 1 … the month's longest day
            if ((months_ >> m & 1) && ((days_ | closest_weekday_) & existing)) possible = true;
        }
        if (!possible) return std::unexpected(kLimit);
    }
    // The first whole minute strictly after `after`: the search never returns `after` itself.
    auto start = floor<minutes>(after) + minutes{1};
    sys_days day = floor<days>(start);
    // Split into an hour and a minute as the starting point for the first day only; 10:45 is
    // minute 645, so hour 10 and minute 45. Later days start at 0:00.
    auto minute_of_day = (start - day).count();
    int hour = static_cast<int>(minute_of_day / 60);
    int minute = static_cast<int>(minute_of_day % 60);

    // Plain days of month only (no L, W or weekday rule): a month none of whose days exist can be skipped whole.
    bool plain_days = !any_day_of_month_ && any_day_of_week_ && !last_day_ && !closest_weekday_;

    // Each pass either returns or moves the position forward and starts over, so that a new date
    // goes through the year, month and day checks again.
    for (;;) {
        year_month_day ymd{day};
        if (static_cast<int>(ymd.year()) > kLastYear) return std::unexpected(kLimit);
        auto next_month = [&] {
            // Adding a month to a year and month carries December over into January of the next
            // year.
            day = sys_days{(ymd.year() / ymd.month() + months{1}) / 1};
            hour = minute = 0;
        };
        auto next_day = [&] {
            day += days{1};
            hour = minute = 0;
        };
        if (!(months_ >> static_cast<unsigned>(ymd.month()) & 1)) {
            next_month();
            continue;
        }
        // For day 29 in a February of 28 days, the mask covers bits 0 to 28, finds nothing, and
        // saves checking the days one by one.
        if (plain_days && !(days_ & ((std::uint64_t{2} << last_day_of(ymd.year() / ymd.month())) - 1))) {
            next_month();
            continue;
        }
        if (!day_matches(ymd)) {
            next_day();
            continue;
        }
        int h = next_bit_at_or_after(hours_, hour);
        if (h < 0) {
            next_day();
            continue;
        }
        // A later hour begins at minute 0; coming from 10:45, "0 14 * * *" would otherwise miss
        // 14:00.
        if (h != hour) hour = h, minute = 0;
        int m = next_bit_at_or_after(minutes_, minute);
        if (m < 0) {
            // No minute is left in this hour: with minute 30 and a start of 10:45, the search
            // resumes at 11:00 and finds 11:30. After hour 23 it goes on with the next day.
            if (++hour > 23) next_day();
            minute = 0;
            continue;
        }
        if (static_cast<int>(ymd.year()) > 2261) {
            // Later instants do not fit the program's time type.
            return std::unexpected("CronScheduler encountered an invalid date.");
        }
        return UtcTime{day + hours{hour} + minutes{m}};
    }
}

std::expected<UtcTime, std::string> CronSchedule::next_after(UtcTime after, const TimeZone& zone) const {
    // From here on the UtcTime holds the zone's local calendar reading, which is what the fields
    // of the expression are compared with; only `instant` is real UTC again.
    UtcTime wall_clock = zone.wall_clock_at(after);
    for (;;) {
        auto next = next_after(wall_clock);
        if (!next) return next;
        UtcTime instant = zone.instant_of(*next);
        // A local time can map to an instant that is not later than `after`, so the result is
        // checked in real time. The loop makes progress because each search starts from the
        // previous hit and returns something strictly later.
        if (instant > after) return instant;
        wall_clock = *next;  // the second pass of a repeated hour, or a skipped time already due at the gap's end
    }
}

// Checks the syntax only: "0 0 30 2 *" passes here, although next_occurrence_after() finds no due
// time for it.
Status validate_cron(std::string_view expression) {
    if (auto parsed = CronSchedule::parse(expression); !parsed) return fail("invalid cron: " + parsed.error());
    return {};
}

Result<UtcTime> next_occurrence_after(std::string_view expression, UtcTime after) {
    return next_occurrence_after(expression, std::nullopt, after);
}

Result<UtcTime> next_occurrence_after(std::string_view expression, const std::optional<std::string>& zone,
                                      UtcTime after) {
    auto parsed = CronSchedule::parse(expression);
    if (!parsed) return fail("invalid cron expression '" + std::string(expression) + "': " + parsed.error());
    std::expected<UtcTime, std::string> next;
    // Without a zone the fields are read as UTC. An error from looking up the zone is passed on as
    // it is, without the expression in its text.
    if (zone) {
        auto rules = TimeZone::named(*zone);
        if (!rules) return std::unexpected(rules.error());
        next = parsed->next_after(after, *rules);
    } else {
        next = parsed->next_after(after);
    }
    if (!next) return fail("no next occurrence for '" + std::string(expression) + "': " + next.error());
    return *next;
}

}  // namespace tirvel
