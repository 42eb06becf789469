#include "crypto/base64.h"

#include <array>
#include <cstring>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kPad = '=';

// Indexed by a character's low seven bits; everything outside the alphabet, "=" included, is 0.
constexpr std::array<uint8_t, 128> kDecodeTable = [] {
    std::array<uint8_t, 128> table{};
    for (uint8_t value = 0; value < 64; ++value) {
        table[static_cast<uint8_t>(kAlphabet[value])] = value;
    }
    return table;
}();

inline uint32_t value_of(char c) { return kDecodeTable[static_cast<uint8_t>(c) & 0x7f]; }

} // namespace

int32_t base64_encode(const void* bytes, int32_t length, char* out) {
    if (length <= 0) {
        out[0] = '\0';
        return 0;
    }
    const auto* in = static_cast<const uint8_t*>(bytes);
    char* text = out;
    int32_t n = 0;
    for (; n + 3 <= length; n += 3) {
        const uint32_t group = (uint32_t{in[n]} << 16) | (uint32_t{in[n + 1]} << 8) | in[n + 2];
        text[0] = kAlphabet[group >> 18];
        text[1] = kAlphabet[(group >> 12) & 0x3f];
        text[2] = kAlphabet[(group >> 6) & 0x3f];
        text[3] = kAlphabet[group & 0x3f];
        text += 4;
    }
    const int32_t rest = length - n;
    if (rest > 0) {
        const uint32_t group = (uint32_t{in[n]} << 16) | (rest == 2 ? uint32_t{in[n + 1]} << 8 : 0);
        text[0] = kAlphabet[group >> 18];
        text[1] = kAlphabet[(group >> 12) & 0x3f];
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
    for (; n + 4 <= length; n += 4) {
        const uint32_t w = value_of(text[n]);
        const uint32_t x = value_of(text[n + 1]);
        *dest++ = static_cast<uint8_t>((w << 2) | (x >> 4));
        if (text[n + 2] == kPad) {
            continue;
        }
        const uint32_t y = value_of(text[n + 2]);
        *dest++ = static_cast<uint8_t>((x << 4) | ((y >> 2) & 0x0f));
        if (text[n + 3] == kPad) {
            continue;
        }
        *dest++ = static_cast<uint8_t>((y << 6) | value_of(text[n + 3]));
    }
    // A short last group yields the bytes its characters reach: a missing character ends the
    // group as a pad would.
    const size_t rest = length - n;
    if (rest > 0) {
        const uint32_t w = value_of(text[n]);
        const uint32_t x = rest > 1 ? value_of(text[n + 1]) : 0;
        *dest++ = static_cast<uint8_t>((w << 2) | (x >> 4));
        if (rest == 3 && text[n + 2] != kPad) {
            const uint32_t y = value_of(text[n + 2]);
            *dest++ = static_cast<uint8_t>((x << 4) | ((y >> 2) & 0x0f));
        }
    }
    return static_cast<int32_t>(dest - out);
}
