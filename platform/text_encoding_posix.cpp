// Narrow text is UTF-8 here. Decoding is strict: a lenient decoder would turn "\xC0\xAE" into "."
// and let a name that passed the cache path rule climb out of the cache directory.
#include "platform/text_encoding.h"

#include <string>

#include "platform/utf8.h"

namespace platform {
namespace {

// Shared loop of both directions: decode, encode into a small scratch, copy only while the
// result and its terminator still fit.
template <typename In, typename Out, typename Decode, typename Encode>
int convert(const In* text, Out* out, int out_size, Decode decode, Encode encode) {
    if (out == nullptr || out_size <= 0) {
        return -1;
    }
    int written = 0;
    while (text != nullptr && *text != 0) {
        Out scratch[kMaxUtf8Length];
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
    return convert(reinterpret_cast<const unsigned char*>(text), out, out_size, decode_utf8, encode_utf16);
}

int wide_to_narrow(const char16_t* text, char* out, int out_size) {
    const char16_t* const end = text == nullptr ? nullptr : text + std::char_traits<char16_t>::length(text);
    auto decode = [end](const char16_t*& at) { return decode_utf16(at, end); };
    return convert(text, out, out_size, decode, encode_utf8);
}

}  // namespace platform
