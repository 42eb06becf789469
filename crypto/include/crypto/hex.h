// Hexadecimal text to bytes.
#ifndef CORVANE_CRYPTO_HEX_H
#define CORVANE_CRYPTO_HEX_H

#include <cstdint>

// Decodes a zero-terminated text of n characters into (n + 1) / 2 bytes of out and returns that
// count. Characters that are not hexadecimal digits count as 0; an odd text pairs its last digit
// with the terminating zero, so "abc" gives AB C0.
int32_t hex_decode(const char* text, uint8_t* out);

#endif
