#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace tirvel {

// SHA-384 (FIPS 180-4) of `data`. Written here so that start-up, which checks the migrations' checksums, does not
// have to bring up a cryptographic library's provider machinery for one digest.
std::array<std::uint8_t, 48> sha384(std::string_view data);

}  // namespace tirvel
