// Decimal numbers of the package header's attributes.
#ifndef CORVANE_SCRIPT_PACKAGE_PACKAGE_DECIMAL_H
#define CORVANE_SCRIPT_PACKAGE_PACKAGE_DECIMAL_H

#include <cstdint>

// Read as the runtime's atoi does: optional leading white space and sign, then digits up to the
// first other character; no digits give 0. Values beyond 32 bits saturate at INT32_MIN and
// INT32_MAX, as the Windows runtime does, rather than wrap into a number nobody wrote.
int32_t decimal_value(const char* text);

#endif
