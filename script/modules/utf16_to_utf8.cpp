#include "modules/utf16_to_utf8.h"

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool is_high_surrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

std::size_t encode(char32_t code_point, char* out) {
    auto byte = [](char32_t value) { return static_cast<char>(value); };
    if (code_point < 0x80) {
        out[0] = byte(code_point);
        return 1;
    }
    if (code_point < 0x800) {
        out[0] = byte(0xC0 | (code_point >> 6));
        out[1] = byte(0x80 | (code_point & 0x3F));
        return 2;
    }
    if (code_point < 0x10000) {
        out[0] = byte(0xE0 | (code_point >> 12));
        out[1] = byte(0x80 | ((code_point >> 6) & 0x3F));
        out[2] = byte(0x80 | (code_point & 0x3F));
        return 3;
    }
    out[0] = byte(0xF0 | (code_point >> 18));
    out[1] = byte(0x80 | ((code_point >> 12) & 0x3F));
    out[2] = byte(0x80 | ((code_point >> 6) & 0x3F));
    out[3] = byte(0x80 | (code_point & 0x3F));
    return 4;
}

}  // namespace

std::size_t utf16_to_utf8(const char16_t* units, std::size_t count, char* out) {
    std::size_t written = 0;
    for (std::size_t index = 0; index < count && units[index] != u'\0'; ++index) {
        char32_t code_point = units[index];
        if (is_high_surrogate(code_point) && index + 1 < count &&
            is_low_surrogate(units[index + 1])) {
            code_point = 0x10000 + ((code_point - 0xD800) << 10) + (units[index + 1] - 0xDC00);
            ++index;
        } else if (is_high_surrogate(code_point) || is_low_surrogate(code_point)) {
            code_point = kReplacement;
        }
        written += encode(code_point, out + written);
    }
    return written;
}
