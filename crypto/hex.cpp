#include "crypto/hex.h"

#include <array>
#include <cstring>

namespace {

// Every character that is not a hexadecimal digit, the terminating zero included, is 0.
constexpr std::array<uint8_t, 256> kDigitValue = [] {
    std::array<uint8_t, 256> table{};
    for (int c = '0'; c <= '9'; ++c) {
        table[c] = static_cast<uint8_t>(c - '0');
    }
    for (int c = 'a'; c <= 'f'; ++c) {
        table[c] = static_cast<uint8_t>(c - 'a' + 10);
        table[c - 'a' + 'A'] = static_cast<uint8_t>(c - 'a' + 10);
    }
    return table;
}();

inline uint32_t digit_value(char c) { return kDigitValue[static_cast<uint8_t>(c)]; }

}  // namespace

int32_t hex_decode(const char* text, uint8_t* out) {
    const size_t length = std::strlen(text);
    const size_t pairs = length / 2;
    for (size_t k = 0; k < pairs; ++k) {
        out[k] = static_cast<uint8_t>(16 * digit_value(text[2 * k]) + digit_value(text[2 * k + 1]));
    }
    if (length % 2 != 0) {
        out[pairs] = static_cast<uint8_t>(16 * digit_value(text[length - 1]));
    }
    return static_cast<int32_t>((length + 1) / 2);
}
