#include "crypto/base64.h"

#include <array>
#include <bit>
#include <cstring>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kPad = '=';

// Value of a character by its low seven bits; everything outside the alphabet, "=" included, is 0.
constexpr uint32_t character_value(uint8_t c) {
    for (uint32_t value = 0; value < 64; ++value) {
        if (static_cast<uint8_t>(kAlphabet[value]) == (c & 0x7f)) {
            return value;
        }
    }
    return 0;
}

// The value of a character already shifted to its place in a group's 24 bits, one table per
// place, so a whole group is four lookups ORed together.
constexpr std::array<std::array<uint32_t, 256>, 4> kPlacedValue = [] {
    std::array<std::array<uint32_t, 256>, 4> tables{};
    for (int c = 0; c < 256; ++c) {
        const uint32_t value = character_value(static_cast<uint8_t>(c));
        for (int place = 0; place < 4; ++place) {
            tables[place][c] = value << (18 - 6 * place);
        }
    }
    return tables;
}();

inline uint32_t placed(int place, char c) { return kPlacedValue[place][static_cast<uint8_t>(c)]; }

// Both characters of every 12-bit value: an encoded group is two lookups.
constexpr std::array<char, 2 * 4096> kCharacterPairs = [] {
    std::array<char, 2 * 4096> pairs{};
    for (int bits = 0; bits < 4096; ++bits) {
        pairs[2 * bits] = kAlphabet[bits >> 6];
        pairs[2 * bits + 1] = kAlphabet[bits & 0x3f];
    }
    return pairs;
}();

inline void put_pair(char* text, uint32_t bits) { std::memcpy(text, &kCharacterPairs[2 * bits], 2); }

inline void put_group_bytes(uint8_t* out, uint32_t group, int count) {
    out[0] = static_cast<uint8_t>(group >> 16);
    if (count > 1) {
        out[1] = static_cast<uint8_t>(group >> 8);
    }
    if (count > 2) {
        out[2] = static_cast<uint8_t>(group);
    }
}

inline uint32_t group_value(const char* g) {
    return placed(0, g[0]) | placed(1, g[1]) | placed(2, g[2]) | placed(3, g[3]);
}

// A pad in the third place ends the group after one byte, in the fourth after two; in the first
// two places it only counts as the value 0. Returns the bytes written.
inline int decode_group(const char* g, uint8_t* out) {
    const int count = g[2] == kPad ? 1 : g[3] == kPad ? 2 : 3;
    put_group_bytes(out, group_value(g), count);
    return count;
}

}  // namespace

int32_t base64_encode(const void* bytes, int32_t length, char* out) {
    if (length <= 0) {
        out[0] = '\0';
        return 0;
    }
    const auto* in = static_cast<const uint8_t*>(bytes);
    char* text = out;
    int32_t n = 0;
    for (; n + 3 <= length; n += 3, text += 4) {
        const uint32_t group = (uint32_t{in[n]} << 16) | (uint32_t{in[n + 1]} << 8) | in[n + 2];
        put_pair(text, group >> 12);
        put_pair(text + 2, group & 0xfff);
    }
    const int32_t rest = length - n;
    if (rest > 0) {
        const uint32_t group = (uint32_t{in[n]} << 16) | (rest == 2 ? uint32_t{in[n + 1]} << 8 : 0);
        put_pair(text, group >> 12);
        text[2] = rest == 2 ? kAlphabet[(group >> 6) & 0x3f] : kPad;
        text[3] = kPad;
        text += 4;
    }
    *text = '\0';
    return static_cast<int32_t>(text - out);
}

int32_t base64_decode(const char* text, uint8_t* out) {
    // The length is taken first, so no group ever looks past the terminating zero.
    const size_t length = std::strlen(text);
    uint8_t* dest = out;
    size_t n = 0;
    while (n + 4 <= length) {
        // Groups before the next pad need no pad checks: they are decoded with one four-byte
        // store each, whose spare byte the following group overwrites. That is why the last
        // clean group is left to decode_group below.
        const void* pad = std::memchr(text + n, kPad, length - n);
        const size_t clean =
            pad != nullptr ? static_cast<size_t>(static_cast<const char*>(pad) - text) - n : length - n;
        const size_t clean_end = n + clean / 4 * 4;
        for (; n + 8 <= clean_end; n += 4, dest += 3) {
            uint32_t bytes = group_value(text + n) << 8;
            if constexpr (std::endian::native == std::endian::little) {
                bytes = __builtin_bswap32(bytes);
            }
            std::memcpy(dest, &bytes, sizeof bytes);
        }
        dest += decode_group(text + n, dest);
        n += 4;
    }
    // A short last group yields the bytes its characters reach: a missing character ends the
    // group as a pad would.
    const size_t rest = length - n;
    if (rest > 0) {
        const char* g = text + n;
        uint32_t group = placed(0, g[0]);
        int count = 1;
        if (rest > 1) {
            group |= placed(1, g[1]);
        }
        if (rest == 3 && g[2] != kPad) {
            group |= placed(2, g[2]);
            count = 2;
        }
        put_group_bytes(dest, group, count);
        dest += count;
    }
    return static_cast<int32_t>(dest - out);
}
