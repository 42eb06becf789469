// Script numbers into the integers of native values, as the client's 32-bit build converts them.
#ifndef CORVANE_SCRIPT_MODULES_NUMBER_CONVERSION_H
#define CORVANE_SCRIPT_MODULES_NUMBER_CONVERSION_H

#include <cstdint>
#include <limits>

#include "lua.h"

// Truncated toward zero. NaN and values a 64-bit integer cannot hold become the lowest 64-bit
// integer, as the hardware's truncating conversion gives them; the comparisons keep the cast
// itself defined.
inline int64_t truncate_to_int64(lua_Number number) {
    constexpr lua_Number kLimit = 9223372036854775808.0;  // 2^63
    if (number > -kLimit && number < kLimit) {
        return static_cast<int64_t>(number);
    }
    return std::numeric_limits<int64_t>::min();
}

// The low 32 bits of the 64-bit truncation.
inline uint32_t truncate_to_low32(lua_Number number) {
    return static_cast<uint32_t>(truncate_to_int64(number));
}

#endif
