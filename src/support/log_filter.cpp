/*
 * Turns a text of comma-separated directives into an ordered list and decides from it whether an
 * event is logged. parse does the work once: it reads the directives and sorts them so that the
 * first one covering a target is the one that counts. enabled then needs just a linear search that
 * stops at the first match. The order of directives_ is therefore what makes the answers right.
 */
#include "support/log_filter.h"

#include <algorithm>
#include <cctype>

namespace tirvel::logging {

namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// Ignores case, so "WARN" and "warn" are the same; blanks are not trimmed here, the callers do
// that.
std::optional<Level> parse_level(std::string_view text) {
    std::string lower;
    for (char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "off") return Level::off;
    if (lower == "error") return Level::error;
    if (lower == "warn") return Level::warn;
    if (lower == "info") return Level::info;
    if (lower == "debug") return Level::debug;
    if (lower == "trace") return Level::trace;
    return std::nullopt;
}

bool valid_target(std::string_view t) {
    if (t.empty()) return false;
    return std::all_of(t.begin(), t.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == ':' || c == '-' || c == '.';
    });
}

// "tirvel_lib" covers "tirvel_lib" and "tirvel_lib::db", not "tirvel_library".
bool covers(std::string_view prefix, std::string_view target) {
    // A bare level is stored with an empty target and so covers whatever no longer prefix has
    // claimed.
    if (prefix.empty()) return true;
    if (!target.starts_with(prefix)) return false;
    return target.size() == prefix.size() || target.substr(prefix.size()).starts_with("::");
}

}  // namespace

std::string_view level_name(Level level) {
    switch (level) {
        case Level::error:
            return "ERROR";
        case Level::warn:
            return " WARN";
        case Level::info:
            return " INFO";
        case Level::debug:
            return "DEBUG";
        case Level::trace:
            return "TRACE";
        case Level::off:
            break;
    }
    return "  OFF";
}

std::optional<Filter> Filter::parse(std::string_view text) {
    Filter filter;
    std::size_t start = 0;
    // The last item sets start to size + 1, which ends the loop. With "info," the second round
    // sees an empty item, which is skipped.
    while (start <= text.size()) {
        auto comma = text.find(',', start);
        auto item = trim(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        start = comma == std::string_view::npos ? text.size() + 1 : comma + 1;
        if (item.empty()) continue;
        auto eq = item.find('=');
        if (eq == std::string_view::npos) {
            auto level = parse_level(item);
            if (!level) return std::nullopt;
            filter.directives_.push_back({"", *level});
        } else {
            auto target = trim(item.substr(0, eq));
            auto level = parse_level(trim(item.substr(eq + 1)));
            if (!level || !valid_target(target)) return std::nullopt;
            filter.directives_.push_back({std::string(target), *level});
        }
    }
    // Empty text or nothing but commas counts as unparsable, so from_environment falls back to the
    // defaults.
    if (filter.directives_.empty()) return std::nullopt;
    // Longest target first; among equal targets the later directive wins, so keep it in front.
    std::reverse(filter.directives_.begin(), filter.directives_.end());
    // Must be stable to keep the reversed order among equal lengths: "a=info,a=debug" leaves debug
    // in front. Bare levels have length 0 and end up last.
    std::stable_sort(filter.directives_.begin(), filter.directives_.end(),
                     [](const Directive& a, const Directive& b) { return a.target.size() > b.target.size(); });
    return filter;
}

Filter Filter::defaults() {
    // The result is dereferenced unchecked, so this text has to stay parsable.
    return *parse("info,tirvel_lib=debug,sqlite=warn");
}

Filter Filter::from_environment(const char* value) {
    if (value == nullptr) return defaults();
    return parse(value).value_or(defaults());
}

bool Filter::enabled(std::string_view target, Level level) const {
    for (const auto& d : directives_) {
        // The first match decides even when it refuses. With the defaults, info for "sqlite" stops
        // at sqlite=warn (3 <= 2 is false) and does not go on to the general info. Level::off is 0
        // and would pass each comparison, hence the separate test.
        if (covers(d.target, target)) return level != Level::off && level <= d.level;
    }
    return false;
}

}  // namespace tirvel::logging
