/*
 * Parses semantic versions strictly and orders them by precedence. The parser cuts off the build
 * metadata first, then the pre-release, and reads what is left as three numbers. Build metadata is
 * checked but not stored, so versions that differ only there compare as equal. The comparison
 * relies on the parser having refused leading zeros in numeric identifiers.
 */
#include "updater/version.h"

#include <algorithm>
#include <charconv>
#include <tuple>

namespace tirvel {

namespace {

bool is_digits(std::string_view s) {
    return !s.empty() && std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view s) {
    return !s.empty() && std::ranges::all_of(s, [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    });
}

// A numeric part: digits without a leading zero, within 64 bits.
bool read_number(std::string_view s, std::uint64_t& out) {
    if (!is_digits(s) || (s.size() > 1 && s[0] == '0')) return false;
    // from_chars reports a value above 2^64 - 1 as an error, so an oversized number makes the
    // version invalid instead of wrapping.
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size();
}

// Empty pieces are kept: "1..2" gives three parts and an empty text gives one. The callers' checks
// then refuse them.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        std::size_t end = s.find(sep, start);
        parts.push_back(s.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

}  // namespace

Result<SemVer> parse_semver(std::string_view text) {
    auto bad = [&] { return fail("invalid version '" + std::string(text) + "'"); };
    std::string_view rest = text;
    // The '+' has to be cut first because build metadata may contain '-': in "1.0.0+a-b" there is
    // no pre-release.
    if (auto plus = rest.find('+'); plus != std::string_view::npos) {
        for (auto id : split(rest.substr(plus + 1), '.')) {
            if (!is_identifier(id)) return bad();
        }
        rest = rest.substr(0, plus);
    }
    SemVer v;
    // Only the first '-' separates; later ones belong to identifiers, so "1.0.0-rc-1" has the
    // single identifier "rc-1".
    if (auto dash = rest.find('-'); dash != std::string_view::npos) {
        for (auto id : split(rest.substr(dash + 1), '.')) {
            // "rc.01" is refused, while "0" and "01a" are accepted.
            if (!is_identifier(id) || (is_digits(id) && id.size() > 1 && id[0] == '0')) return bad();
            v.pre_release.emplace_back(id);
        }
        rest = rest.substr(0, dash);
    }
    auto core = split(rest, '.');
    if (core.size() != 3 || !read_number(core[0], v.major) || !read_number(core[1], v.minor) ||
        !read_number(core[2], v.patch)) {
        return bad();
    }
    return v;
}

std::strong_ordering SemVer::operator<=>(const SemVer& other) const {
    if (auto c = std::tie(major, minor, patch) <=> std::tie(other.major, other.minor, other.patch); c != 0) return c;
    // With equal numbers a release is above its pre-releases: 1.0.0 is greater than 1.0.0-rc.1.
    if (pre_release.empty() != other.pre_release.empty()) {
        return pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    }
    for (std::size_t i = 0; i < std::min(pre_release.size(), other.pre_release.size()); ++i) {
        const std::string& a = pre_release[i];
        const std::string& b = other.pre_release[i];
        bool an = is_digits(a), bn = is_digits(b);
        if (an && bn) {
            // Equal-length digit strings without leading zeros compare as text; a longer one is larger.
            if (auto c = a.size() <=> b.size(); c != 0) return c;
        } else if (an != bn) {
            // A numeric identifier is below one with letters or hyphens, so 1.0.0-1 comes before
            // 1.0.0-rc.
            return an ? std::strong_ordering::less : std::strong_ordering::greater;
        }
        if (auto c = a.compare(b) <=> 0; c != 0) return c;
    }
    // All shared identifiers are equal here, so the longer list is greater: "rc" comes before
    // "rc.1".
    return pre_release.size() <=> other.pre_release.size();
}

}  // namespace tirvel
