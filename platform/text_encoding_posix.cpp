// Narrow text is UTF-8 here. Decoding is strict (no overlong forms, no encoded surrogates, nothing
// above U+10FFFF): a lenient decoder would turn "\xC0\xAE" into "." and let a name that passed the
// cache path rule climb out of the cache directory.
#include "platform/text_encoding.h"

#include <cstdint>

namespace platform {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool is_continuation(unsigned char byte, unsigned char low = 0x80, unsigned char high = 0xBF) {
    return byte >= low && byte <= high;
}

// Decodes one code point at text (not at its terminator) and advances past it. An invalid
// sequence yields U+FFFD and advances past its longest valid beginning, at least one byte; the
// terminator is never a continuation byte, so nothing is read past it.
char32_t decode_utf8(const unsigned char*& text) {
    const unsigned char lead = *text++;
    if (lead < 0x80) {
        return lead;
    }
    int length = 0;
    unsigned char second_low = 0x80;
    unsigned char second_high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) second_low = 0xA0;
        if (lead == 0xED) second_high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) second_low = 0x90;
        if (lead == 0xF4) second_high = 0x8F;
    } else {
        return kReplacement;
    }
    char32_t code_point = lead & (0xFF >> (length + 1));
    for (int i = 1; i < length; ++i) {
        const bool valid = i == 1 ? is_continuation(*text, second_low, second_high)
                                  : is_continuation(*text);
        if (!valid) {
            return kReplacement;
        }
        code_point = (code_point << 6) | (*text++ & 0x3F);
    }
    return code_point;
}

bool is_high_surrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Decodes one code point at text (not at its terminator) and advances past it; a surrogate
// without its partner yields U+FFFD.
char32_t decode_utf16(const char16_t*& text) {
    const char16_t unit = *text++;
    if (is_high_surrogate(unit) && is_low_surrogate(*text)) {
        const char16_t low = *text++;
        return 0x10000 + ((char32_t{unit} - 0xD800) << 10) + (low - 0xDC00);
    }
    if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
        return kReplacement;
    }
    return unit;
}

int encode_utf16(char32_t code_point, char16_t* out) {
    if (code_point < 0x10000) {
        out[0] = static_cast<char16_t>(code_point);
        return 1;
    }
    code_point -= 0x10000;
    out[0] = static_cast<char16_t>(0xD800 + (code_point >> 10));
    out[1] = static_cast<char16_t>(0xDC00 + (code_point & 0x3FF));
    return 2;
}

int encode_utf8(char32_t code_point, char* out) {
    auto byte = [](char32_t value) { return static_cast<char>(static_cast<unsigned char>(value)); };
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

// Shared loop of both directions: decode, encode into a small scratch, copy only while the
// result and its terminator still fit.
template <typename In, typename Out, typename Decode, typename Encode>
int convert(const In* text, Out* out, int out_size, Decode decode, Encode encode) {
    if (out == nullptr || out_size <= 0) {
        return -1;
    }
    int written = 0;
    while (text != nullptr && *text != 0) {
        Out scratch[4];
        const int length = encode(decode(text), scratch);
        if (written + length >= out_size) {
            out[0] = 0;
            return -1;
        }
        for (int i = 0; i < length; ++i) {
            out[written++] = scratch[i];
        }
    }
    out[written] = 0;
    return written;
}

}  // namespace

int narrow_to_wide(const char* text, char16_t* out, int out_size) {
    return convert(reinterpret_cast<const unsigned char*>(text), out, out_size, decode_utf8,
                   encode_utf16);
}

int wide_to_narrow(const char16_t* text, char* out, int out_size) {
    return convert(text, out, out_size, decode_utf16, encode_utf8);
}

}  // namespace platform
