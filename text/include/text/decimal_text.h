// Decimal numbers in the texts the client reads: URLs, reply header values, stored lines.
#ifndef CORVANE_TEXT_DECIMAL_TEXT_H
#define CORVANE_TEXT_DECIMAL_TEXT_H

#include <cstdint>

namespace text {

// Leading blanks skipped, an optional sign, then digits up to the first other character; no
// digits give 0. Values beyond the 32-bit range stop at its ends instead of wrapping, as the
// Windows runtime's atoi does.
int32_t decimal_value(const char* text);

}  // namespace text

#endif
