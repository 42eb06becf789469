#include "crypto/adler32.h"

#include "adler32_sums.h"

uint32_t adler32(const void* bytes, int32_t length) {
#if defined(__SSE2__)
    return adler32_sums::checksum<adler32_sums::add_bytes_sse2>(bytes, length);
#else
    return adler32_sums::checksum<adler32_sums::add_bytes_portable>(bytes, length);
#endif
}
