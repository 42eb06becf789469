// Adler-32 checksum (RFC 1950), initial value 1.
#ifndef CORVANE_CRYPTO_ADLER32_H
#define CORVANE_CRYPTO_ADLER32_H

#include <cstdint>

// An empty input (length 0 or less) gives 1.
uint32_t adler32(const void* bytes, int32_t length);

#endif
