/*
 * Computes a SHA-384 digest in one call, without allocating. sha384 feeds the full 128-byte blocks
 * to compress straight from the input, then builds the padded end in a local buffer and feeds that
 * too. The eight words of h carry the state from block to block, so blocks must go in order. The
 * arithmetic is on unsigned 64-bit values and relies on their wrapping modulo 2^64.
 */
#include "support/sha384.h"

#include <bit>
#include <cstring>

namespace tirvel {

namespace {

// The round constants SHA-384 shares with SHA-512; compress adds kRound[i] in round i, so their
// order matters.
constexpr std::uint64_t kRound[80] = {
    0x428a2f98d728ae22, 0x7137449123ef65cd, 0xb5c0fbcfec4d3b2f, 0xe9b5dba58189dbbc, 0x3956c25bf348b538,
    0x59f111f1b605d019, 0x923f82a4af194f9b, 0xab1c5ed5da6d8118, 0xd807aa98a3030242, 0x12835b0145706fbe,
    0x243185be4ee4b28c, 0x550c7dc3d5ffb4e2, 0x72be5d74f27b896f, 0x80deb1fe3b1696b1, 0x9bdc06a725c71235,
    0xc19bf174cf692694, 0xe49b69c19ef14ad2, 0xefbe4786384f25e3, 0x0fc19dc68b8cd5b5, 0x240ca1cc77ac9c65,
    0x2de92c6f592b0275, 0x4a7484aa6ea6e483, 0x5cb0a9dcbd41fbd4, 0x76f988da831153b5, 0x983e5152ee66dfab,
    0xa831c66d2db43210, 0xb00327c898fb213f, 0xbf597fc7beef0ee4, 0xc6e00bf33da88fc2, 0xd5a79147930aa725,
    0x06ca6351e003826f, 0x142929670a0e6e70, 0x27b70a8546d22ffc, 0x2e1b21385c26c926, 0x4d2c6dfc5ac42aed,
    0x53380d139d95b3df, 0x650a73548baf63de, 0x766a0abb3c77b2a8, 0x81c2c92e47edaee6, 0x92722c851482353b,
    0xa2bfe8a14cf10364, 0xa81a664bbc423001, 0xc24b8b70d0f89791, 0xc76c51a30654be30, 0xd192e819d6ef5218,
    0xd69906245565a910, 0xf40e35855771202a, 0x106aa07032bbd1b8, 0x19a4c116b8d2d0c8, 0x1e376c085141ab53,
    0x2748774cdf8eeb99, 0x34b0bcb5e19b48a8, 0x391c0cb3c5c95a63, 0x4ed8aa4ae3418acb, 0x5b9cca4f7763e373,
    0x682e6ff3d6b2b8a3, 0x748f82ee5defb2fc, 0x78a5636f43172f60, 0x84c87814a1f0ab72, 0x8cc702081a6439ec,
    0x90befffa23631e28, 0xa4506cebde82bde9, 0xbef9a3f7b2c67915, 0xc67178f2e372532b, 0xca273eceea26619c,
    0xd186b8c721c0c207, 0xeada7dd6cde0eb1e, 0xf57d4f7fee6ed178, 0x06f067aa72176fba, 0x0a637dc5a2c898a6,
    0x113f9804bef90dae, 0x1b710b35131c471b, 0x28db77f523047d84, 0x32caab7b40c72493, 0x3c9ebe0a15c9bebc,
    0x431d67c49c100d4c, 0x4cc5d4becb3e42b6, 0x597f299cfc657e2a, 0x5fcb6fab3ad6faec, 0x6c44198c4a475817,
};

// Built by shifts, so the result does not depend on the machine's byte order or on p being
// aligned. Bytes ending in 01 80 after six zeros give 0x180.
std::uint64_t big_endian(const unsigned char* p) {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
    return v;
}

// Mixes one block into h; exactly 128 bytes must be readable at block.
void compress(std::uint64_t (&h)[8], const unsigned char* block) {
    std::uint64_t w[80];
    for (int i = 0; i < 16; ++i) w[i] = big_endian(block + 8 * i);
    // Each further word depends on earlier ones: w[16] comes from w[0], w[1], w[9] and w[14].
    for (int i = 16; i < 80; ++i) {
        std::uint64_t s0 = std::rotr(w[i - 15], 1) ^ std::rotr(w[i - 15], 8) ^ (w[i - 15] >> 7);
        std::uint64_t s1 = std::rotr(w[i - 2], 19) ^ std::rotr(w[i - 2], 61) ^ (w[i - 2] >> 6);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    // k is the eighth working variable, since h already names the state.
    std::uint64_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], k = h[7];
    for (int i = 0; i < 80; ++i) {
        std::uint64_t t1 =
            k + (std::rotr(e, 14) ^ std::rotr(e, 18) ^ std::rotr(e, 41)) + ((e & f) ^ (~e & g)) + kRound[i] + w[i];
        std::uint64_t t2 = (std::rotr(a, 28) ^ std::rotr(a, 34) ^ std::rotr(a, 39)) + ((a & b) ^ (a & c) ^ (b & c));
        // Shifted from the last variable to the first, so each takes its neighbour's value from
        // before this round.
        k = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    // Added to the old state instead of replacing it, which chains this block to those before.
    h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e, h[5] += f, h[6] += g, h[7] += k;
}

}  // namespace

std::array<std::uint8_t, 48> sha384(std::string_view data) {
    std::uint64_t h[8] = {0xcbbb9d5dc1059ed8, 0x629a292a367cd507, 0x9159015a3070dd17, 0x152fecd8f70e5939,
                          0x67332667ffc00b31, 0x8eb44a8768581511, 0xdb0c2e0d64f98fa7, 0x47b5481dbefa4fa4};
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    // The part made of full blocks: 300 bytes give 256, leaving a rest of 44.
    std::size_t whole = data.size() / 128 * 128;
    for (std::size_t at = 0; at < whole; at += 128) compress(h, bytes + at);

    // The rest, a 1 bit, zeros, and the length in bits as a 128-bit big-endian number.
    unsigned char tail[256] = {};
    std::size_t rest = data.size() - whole;
    // An empty view may hold a null pointer, which memcpy must not get even for zero bytes.
    if (rest) std::memcpy(tail, bytes + whole, rest);
    tail[rest] = 0x80;
    // The rest, the 0x80 byte and 16 length bytes must fit: 111 + 1 + 16 = 128 takes one block, a
    // rest of 112 takes two.
    std::size_t blocks = rest + 1 + 16 > 128 ? 2 : 1;
    std::uint64_t bits = static_cast<std::uint64_t>(data.size()) * 8;
    // Fills the low 8 of the 16 length bytes from the end backwards; the upper 8 stay zero from
    // the initialiser. Three bytes of data are 24 bits, so the last byte is 0x18.
    for (int i = 0; i < 8; ++i) tail[blocks * 128 - 1 - i] = static_cast<unsigned char>(bits >> (8 * i));
    for (std::size_t b = 0; b < blocks; ++b) compress(h, tail + 128 * b);

    std::array<std::uint8_t, 48> out{};
    // Six of the eight words make the 48 bytes, highest byte first; h[6] and h[7] are left out.
    for (int i = 0; i < 6; ++i) {
        for (int j = 0; j < 8; ++j) out[8 * i + j] = static_cast<std::uint8_t>(h[i] >> (56 - 8 * j));
    }
    return out;
}

}  // namespace tirvel
