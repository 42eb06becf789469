#include "text/decimal_text.h"

#include <algorithm>
#include <limits>

namespace text {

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

}  // namespace text
