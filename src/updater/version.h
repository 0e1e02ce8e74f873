#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"

namespace tirvel {

// A semantic version, "26.5.10" or "27.0.0-rc.1+build.5". Build metadata is kept out of comparisons.
struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre_release;  // empty for a release

    // Precedence by the semantic-versioning rules: numbers, then a pre-release below its release, then
    // the pre-release identifiers one by one (numeric below alphanumeric, numbers by value).
    std::strong_ordering operator<=>(const SemVer& other) const;
    bool operator==(const SemVer& other) const { return (*this <=> other) == 0; }
};

Result<SemVer> parse_semver(std::string_view text);

}  // namespace tirvel
