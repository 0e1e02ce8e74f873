#pragma once

#include <charconv>
#include <string>

namespace tirvel {

// `value` with exactly `digits` decimals and a point, whatever the process locale (0.6, 3 → "0.600").
inline std::string fixed_decimals(double value, int digits) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, digits);
    return ec == std::errc() ? std::string(buf, end) : std::string("nan");
}

}  // namespace tirvel
