/*
 * Decodes minisign public keys and signatures that arrive as base64 of a whole text file, and
 * checks data against them with OpenSSL's Ed25519. Both parsers take the same path: decode the
 * outer base64, split the text into lines, decode the inner base64, check its length, then cut
 * fields out at fixed offsets. The verifier takes the two parsed structs and makes two signature
 * checks, one over the data or its hash and one over the signature joined with its trusted
 * comment. No state is kept between calls.
 */
#include "updater/minisign.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

namespace tirvel {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

// The lines of a small text file; "\r\n" counts as a line end and one final line end is optional.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        // npos + 1 wraps to 0, so without this stop remove_prefix would take nothing off and the
        // loop would never end on a last line that has no '\n'.
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// Reads exactly N bytes whatever the size of `bytes`, so the caller must have checked the length
// before.
template <std::size_t N>
void copy_to(std::array<std::uint8_t, N>& out, std::string_view bytes) {
    std::copy_n(bytes.begin(), N, out.begin());
}

std::string hex_id(const std::array<std::uint8_t, 8>& id) {
    std::string text;
    // minisign shows key ids as a little-endian 64-bit number.
    for (auto it = id.rbegin(); it != id.rend(); ++it) {
        // Two hex digits and the terminating NUL.
        char buffer[3];
        std::snprintf(buffer, sizeof buffer, "%02X", *it);
        text += buffer;
    }
    return text;
}

// `signature` must point to 64 bytes. False covers a key or context that could not be made as well
// as a signature that does not match.
bool ed25519_verify(const std::array<std::uint8_t, 32>& key, const std::uint8_t* signature, std::string_view message) {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()), EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // The digest argument stays null because Ed25519 hashes internally and OpenSSL refuses a
    // digest named here.
    if (!pkey || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
    return EVP_DigestVerify(ctx.get(), signature, 64, reinterpret_cast<const unsigned char*>(message.data()),
                            message.size()) == 1;
}

}  // namespace

// Four characters give 24 bits, which are cut into up to three bytes. "QUI=" has the values 16, 20
// and 8, so the group is 0x10508; shifted by 6 it is 0x414200, and the top two bytes are "AB".
std::optional<std::string> decode_base64(std::string_view text) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        bool last = i + 4 == text.size();
        // Padding is recognised in the last group only; an earlier '=' has no value and makes the
        // text invalid.
        int pad = last ? (text[i + 3] == '=') + (text[i + 2] == '=') : 0;
        if (pad == 1 && text[i + 2] == '=') return std::nullopt;  // "x=y=" is not padding
        std::uint32_t group = 0;
        for (int k = 0; k < 4 - pad; ++k) {
            int v = value(text[i + k]);
            if (v < 0) return std::nullopt;
            group = group << 6 | static_cast<std::uint32_t>(v);
        }
        // The bits that padding leaves over must be zero: "QR==" is not another way to write "QQ==".
        if ((pad == 2 && (group & 0xF) != 0) || (pad == 1 && (group & 0x3) != 0)) return std::nullopt;
        // Moves a shortened group up to its place in 24 bits, so that the same shifts below fit
        // each case.
        group <<= 6 * pad;
        out += static_cast<char>(group >> 16);
        if (pad < 2) out += static_cast<char>(group >> 8 & 0xFF);
        if (pad < 1) out += static_cast<char>(group & 0xFF);
    }
    return out;
}

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view base64_file) {
    auto bad = [] { return fail("the update public key is not a minisign public key"); };
    auto file = decode_base64(base64_file);
    if (!file) return bad();
    // The lines are views into *file, which must stay alive while they are used.
    auto lines = lines_of(*file);
    if (lines.size() != 2 || !lines[0].starts_with(kUntrusted)) return bad();
    auto raw = decode_base64(lines[1]);
    // 42 bytes are the 2-byte algorithm, the 8-byte key id and the 32-byte key.
    if (!raw || raw->size() != 42 || raw->substr(0, 2) != "Ed") return bad();
    MinisignPublicKey key;
    copy_to(key.key_id, std::string_view(*raw).substr(2, 8));
    copy_to(key.key, std::string_view(*raw).substr(10, 32));
    return key;
}

Result<MinisignSignature> parse_minisign_signature(std::string_view base64_file) {
    auto bad = [](const char* why) { return fail(std::string("the signature is not a minisign signature: ") + why); };
    auto file = decode_base64(base64_file);
    if (!file) return bad("not base64");
    auto lines = lines_of(*file);
    if (lines.size() != 4) return bad("it must have four lines");
    if (!lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted)) return bad("comment lines missing");
    auto raw = decode_base64(lines[1]);
    // 74 bytes are the 2-byte algorithm, the 8-byte key id and the 64-byte signature.
    if (!raw || raw->size() != 74) return bad("wrong signature length");
    if (raw->substr(0, 2) != "ED" && raw->substr(0, 2) != "Ed") return bad("unknown signature algorithm");
    auto global = decode_base64(lines[3]);
    if (!global || global->size() != 64) return bad("wrong trusted comment signature length");
    MinisignSignature sig;
    sig.prehashed = raw->substr(0, 2) == "ED";
    copy_to(sig.key_id, std::string_view(*raw).substr(2, 8));
    copy_to(sig.signature, std::string_view(*raw).substr(10, 64));
    sig.trusted_comment = lines[2].substr(kTrusted.size());
    copy_to(sig.global_signature, *global);
    return sig;
}

Status verify_minisign(const MinisignPublicKey& key, const MinisignSignature& sig, std::string_view data) {
    // Comparing the ids first gives an error that names both keys; the proof itself comes from the
    // signature checks below.
    if (sig.key_id != key.key_id) {
        return fail("the package was signed with another key (key id " + hex_id(sig.key_id) + ", expected " +
                    hex_id(key.key_id) + ")");
    }
    // Declared outside the branch because `message` may view it until the first check is done.
    std::string hash_text;
    std::string_view message = data;
    if (sig.prehashed) {
        unsigned char hash[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (EVP_Digest(data.data(), data.size(), hash, &length, EVP_blake2b512(), nullptr) != 1) {
            return fail("could not hash the package");
        }
        hash_text.assign(reinterpret_cast<const char*>(hash), length);
        message = hash_text;
    }
    if (!ed25519_verify(key.key, sig.signature.data(), message)) {
        return fail("the package's signature does not verify");
    }
    // The signed bytes are the 64 raw signature bytes followed directly by the comment text,
    // without its "trusted comment: " prefix.
    std::string global(sig.signature.begin(), sig.signature.end());
    global += sig.trusted_comment;
    if (!ed25519_verify(key.key, sig.global_signature.data(), global)) {
        return fail("the signature's trusted comment does not verify");
    }
    return {};
}

}  // namespace tirvel
