#include "http_text.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <limits>

namespace net {

int32_t decimal_value(const char* text) {
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\v' || *text == '\f' ||
           *text == '\r') {
        ++text;
    }
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    int64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        if (value < kLimit) value = value * 10 + (*text - '0');
    }
    if (negative) return static_cast<int32_t>(-std::min(value, kLimit));
    return static_cast<int32_t>(std::min(value, kLimit - 1));
}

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
