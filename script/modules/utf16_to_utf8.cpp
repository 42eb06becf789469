#include "modules/utf16_to_utf8.h"

#include "platform/utf8.h"

std::size_t utf16_to_utf8(const char16_t* units, std::size_t count, char* out) {
    const char16_t* const end = units + count;
    std::size_t written = 0;
    for (const char16_t* at = units; at < end && *at != u'\0';) {
        written +=
            static_cast<std::size_t>(platform::encode_utf8(platform::decode_utf16(at, end), out + written));
    }
    return written;
}
