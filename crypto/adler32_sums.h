// The sums behind adler32: the byte-at-a-time path, the vector path where the target has one,
// and the checksum over either. Inline in this header so that the tests can check both paths on
// one machine without the library carrying the one it does not use.
#ifndef CORVANE_CRYPTO_ADLER32_SUMS_H
#define CORVANE_CRYPTO_ADLER32_SUMS_H

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace adler32_sums {

constexpr uint32_t kModulus = 65521;
// The most bytes after which both sums still fit 32 bits when they start from folded values.
constexpr size_t kFoldInterval = 5550;

// Partial reduction without a division: 65536 is 15 modulo 65521.
inline uint32_t fold(uint32_t sum) { return (sum & 0xffff) + (sum >> 16) * 15; }

struct Sums {
    uint32_t a;
    uint32_t b;
};

inline void add_bytes_portable(Sums& sums, const uint8_t* p, size_t n) {
    uint32_t a = sums.a;
    uint32_t b = sums.b;
    for (; n >= 8; n -= 8, p += 8) {
        a += p[0];
        b += a;
        a += p[1];
        b += a;
        a += p[2];
        b += a;
        a += p[3];
        b += a;
        a += p[4];
        b += a;
        a += p[5];
        b += a;
        a += p[6];
        b += a;
        a += p[7];
        b += a;
    }
    for (; n > 0; --n, ++p) {
        a += *p;
        b += a;
    }
    sums = {a, b};
}

#if defined(__SSE2__)
inline uint32_t horizontal_sum(__m128i v) {
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(v));
}

// Over n bytes x_0..x_{n-1}, a grows by their sum and b by n*a plus the sum of (n - k) * x_k.
// The weight splits into 16 per whole vector still to come (the running prefix sums) and 16 - k
// within the byte's own vector (the madd weights). Every partial sum is bounded by the final b,
// which the fold interval keeps below 2^32.
inline void add_bytes_sse2(Sums& sums, const uint8_t* p, size_t n) {
    const size_t vectors = n / 16;
    const __m128i zero = _mm_setzero_si128();
    const __m128i weights_low = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
    const __m128i weights_high = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
    __m128i byte_sum = zero;
    __m128i prefix_sum = zero;
    __m128i weighted_sum = zero;
    for (size_t v = 0; v < vectors; ++v, p += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        prefix_sum = _mm_add_epi32(prefix_sum, byte_sum);
        byte_sum = _mm_add_epi32(byte_sum, _mm_sad_epu8(bytes, zero));
        const __m128i low = _mm_madd_epi16(_mm_unpacklo_epi8(bytes, zero), weights_low);
        const __m128i high = _mm_madd_epi16(_mm_unpackhi_epi8(bytes, zero), weights_high);
        weighted_sum = _mm_add_epi32(weighted_sum, _mm_add_epi32(low, high));
    }
    const auto bytes_done = static_cast<uint32_t>(vectors * 16);
    sums.b += bytes_done * sums.a + 16 * horizontal_sum(prefix_sum) + horizontal_sum(weighted_sum);
    sums.a += horizontal_sum(byte_sum);
    add_bytes_portable(sums, p, n % 16);
}
#endif

template <void (*AddBytes)(Sums&, const uint8_t*, size_t)>
uint32_t checksum(const void* bytes, int32_t length) {
    Sums sums{1, 0};
    if (length > 0) {
        const auto* p = static_cast<const uint8_t*>(bytes);
        size_t remaining = static_cast<size_t>(length);
        while (remaining > 0) {
            const size_t n = remaining < kFoldInterval ? remaining : kFoldInterval;
            AddBytes(sums, p, n);
            sums = {fold(sums.a), fold(sums.b)};
            p += n;
            remaining -= n;
        }
    }
    return ((sums.b % kModulus) << 16) | (sums.a % kModulus);
}

}  // namespace adler32_sums

#endif
