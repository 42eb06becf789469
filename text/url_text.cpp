#include "text/url_text.h"

namespace text {

int hex_value(char digit) {
    if (digit >= '0' && digit <= '9') return digit - '0';
    if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
    if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
    return 0;
}

bool url_unescape(const char* text, char* out, size_t out_size) {
    if (out == nullptr || out_size == 0) {
        return false;
    }
    size_t written = 0;
    // Reading stays ahead of writing, which lets out be the text itself.
    for (const char* in = text; in != nullptr && *in != 0; ++written) {
        if (written + 1 >= out_size) {
            out[0] = 0;
            return false;
        }
        // The terminator is not a character, so checking in[1] first keeps in[2] inside the text.
        if (in[0] == '%' && in[1] != 0 && in[2] != 0) {
            out[written] = static_cast<char>(16 * hex_value(in[1]) + hex_value(in[2]));
            in += 3;
        } else {
            out[written] = *in++;
        }
    }
    out[written] = 0;
    return true;
}

}  // namespace text
