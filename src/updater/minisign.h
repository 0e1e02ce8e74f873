#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/error.h"

namespace tirvel {

// minisign's formats, each handed around as base64 of the whole file text (two lines for a public key, four for
// a signature), as update manifests and build settings carry them.
struct MinisignPublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
    bool prehashed = true;  // "ED": signs the BLAKE2b-512 hash of the file; legacy "Ed" signs the file itself
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;
    std::array<std::uint8_t, 64> global_signature{};  // over signature + trusted comment
};

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view base64_file);
Result<MinisignSignature> parse_minisign_signature(std::string_view base64_file);

// Succeeds only when `data` carries the signature of `key` and the trusted comment is the one that was signed.
Status verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature, std::string_view data);

// Strict base64 (standard alphabet, padding required); nullopt for anything else.
std::optional<std::string> decode_base64(std::string_view text);

}  // namespace tirvel
