// The byte-at-a-time Adler-32, which the vector path must match exactly: the library builds only
// the path its target uses, so the tests build this one from the same sums.
#ifndef CORVANE_TESTS_SUPPORT_ADLER32_PORTABLE_H
#define CORVANE_TESTS_SUPPORT_ADLER32_PORTABLE_H

#include <cstdint>

#include "adler32_sums.h"

inline uint32_t adler32_portable(const void* bytes, int32_t length) {
    return adler32_sums::checksum<adler32_sums::add_bytes_portable>(bytes, length);
}

#endif
