#pragma once

#include <charconv>
#include <string>
#include <string_view>

namespace tirvel {

// `value` with exactly `digits` decimals and a point, whatever the process locale (0.6, 3 → "0.600").
inline std::string fixed_decimals(double value, int digits) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, digits);
    return ec == std::errc() ? std::string(buf, end) : std::string("nan");
}

// `s` without blanks (space, tab, line breaks, form feed, vertical tab) at either end.
inline std::string_view trim_blanks(std::string_view s) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

}  // namespace tirvel
