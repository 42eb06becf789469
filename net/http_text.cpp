#include "http_text.h"

#include <cstdarg>
#include <cstdio>

namespace net {

bool compose_text(char* out, size_t out_size, const char* format, ...) {
    va_list values;
    va_start(values, format);
    const int length = std::vsnprintf(out, out_size, format, values);
    va_end(values);
    if (length >= 0 && static_cast<size_t>(length) < out_size) return true;
    if (out_size > 0) out[0] = '\0';
    return false;
}

}  // namespace net
