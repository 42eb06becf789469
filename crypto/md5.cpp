#include "crypto/md5.h"

#include <bit>
#include <cstring>

namespace {

uint32_t load_le32(const uint8_t* p) {
    // memcpy keeps unaligned input legal; on little-endian machines it is a single load.
    uint32_t value;
    std::memcpy(&value, p, sizeof value);
    if constexpr (std::endian::native == std::endian::big) {
        value = __builtin_bswap32(value);
    }
    return value;
}

void store_le32(uint8_t* p, uint32_t value) {
    if constexpr (std::endian::native == std::endian::big) {
        value = __builtin_bswap32(value);
    }
    std::memcpy(p, &value, sizeof value);
}

constexpr uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// The round functions in the forms with the shortest dependency chains: F and G select bits,
// and G's two halves never overlap, so they can be added to a separately.
#define MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))

#define MD5_STEP_F(a, b, c, d, k, s, t) \
    a += MD5_F(b, c, d) + w[k] + (t);   \
    a = rotl(a, s) + b
#define MD5_STEP_G(a, b, c, d, k, s, t) \
    a += w[k] + (t) + (~(d) & (c));     \
    a += (d) & (b);                     \
    a = rotl(a, s) + b
#define MD5_STEP_H(a, b, c, d, k, s, t) \
    a += MD5_H(b, c, d) + w[k] + (t);   \
    a = rotl(a, s) + b
#define MD5_STEP_I(a, b, c, d, k, s, t) \
    a += MD5_I(b, c, d) + w[k] + (t);   \
    a = rotl(a, s) + b

void md5_blocks(uint32_t state[4], const uint8_t* input, size_t blocks) {
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (; blocks > 0; --blocks, input += 64) {
        uint32_t w[16];
        for (int k = 0; k < 16; ++k) {
            w[k] = load_le32(input + 4 * k);
        }
        const uint32_t a0 = a, b0 = b, c0 = c, d0 = d;

        MD5_STEP_F(a, b, c, d, 0, 7, 0xd76aa478);
        MD5_STEP_F(d, a, b, c, 1, 12, 0xe8c7b756);
        MD5_STEP_F(c, d, a, b, 2, 17, 0x242070db);
        MD5_STEP_F(b, c, d, a, 3, 22, 0xc1bdceee);
        MD5_STEP_F(a, b, c, d, 4, 7, 0xf57c0faf);
        MD5_STEP_F(d, a, b, c, 5, 12, 0x4787c62a);
        MD5_STEP_F(c, d, a, b, 6, 17, 0xa8304613);
        MD5_STEP_F(b, c, d, a, 7, 22, 0xfd469501);
        MD5_STEP_F(a, b, c, d, 8, 7, 0x698098d8);
        MD5_STEP_F(d, a, b, c, 9, 12, 0x8b44f7af);
        MD5_STEP_F(c, d, a, b, 10, 17, 0xffff5bb1);
        MD5_STEP_F(b, c, d, a, 11, 22, 0x895cd7be);
        MD5_STEP_F(a, b, c, d, 12, 7, 0x6b901122);
        MD5_STEP_F(d, a, b, c, 13, 12, 0xfd987193);
        MD5_STEP_F(c, d, a, b, 14, 17, 0xa679438e);
        MD5_STEP_F(b, c, d, a, 15, 22, 0x49b40821);

        MD5_STEP_G(a, b, c, d, 1, 5, 0xf61e2562);
        MD5_STEP_G(d, a, b, c, 6, 9, 0xc040b340);
        MD5_STEP_G(c, d, a, b, 11, 14, 0x265e5a51);
        MD5_STEP_G(b, c, d, a, 0, 20, 0xe9b6c7aa);
        MD5_STEP_G(a, b, c, d, 5, 5, 0xd62f105d);
        MD5_STEP_G(d, a, b, c, 10, 9, 0x02441453);
        MD5_STEP_G(c, d, a, b, 15, 14, 0xd8a1e681);
        MD5_STEP_G(b, c, d, a, 4, 20, 0xe7d3fbc8);
        MD5_STEP_G(a, b, c, d, 9, 5, 0x21e1cde6);
        MD5_STEP_G(d, a, b, c, 14, 9, 0xc33707d6);
        MD5_STEP_G(c, d, a, b, 3, 14, 0xf4d50d87);
        MD5_STEP_G(b, c, d, a, 8, 20, 0x455a14ed);
        MD5_STEP_G(a, b, c, d, 13, 5, 0xa9e3e905);
        MD5_STEP_G(d, a, b, c, 2, 9, 0xfcefa3f8);
        MD5_STEP_G(c, d, a, b, 7, 14, 0x676f02d9);
        MD5_STEP_G(b, c, d, a, 12, 20, 0x8d2a4c8a);

        MD5_STEP_H(a, b, c, d, 5, 4, 0xfffa3942);
        MD5_STEP_H(d, a, b, c, 8, 11, 0x8771f681);
        MD5_STEP_H(c, d, a, b, 11, 16, 0x6d9d6122);
        MD5_STEP_H(b, c, d, a, 14, 23, 0xfde5380c);
        MD5_STEP_H(a, b, c, d, 1, 4, 0xa4beea44);
        MD5_STEP_H(d, a, b, c, 4, 11, 0x4bdecfa9);
        MD5_STEP_H(c, d, a, b, 7, 16, 0xf6bb4b60);
        MD5_STEP_H(b, c, d, a, 10, 23, 0xbebfbc70);
        MD5_STEP_H(a, b, c, d, 13, 4, 0x289b7ec6);
        MD5_STEP_H(d, a, b, c, 0, 11, 0xeaa127fa);
        MD5_STEP_H(c, d, a, b, 3, 16, 0xd4ef3085);
        MD5_STEP_H(b, c, d, a, 6, 23, 0x04881d05);
        MD5_STEP_H(a, b, c, d, 9, 4, 0xd9d4d039);
        MD5_STEP_H(d, a, b, c, 12, 11, 0xe6db99e5);
        MD5_STEP_H(c, d, a, b, 15, 16, 0x1fa27cf8);
        MD5_STEP_H(b, c, d, a, 2, 23, 0xc4ac5665);

        MD5_STEP_I(a, b, c, d, 0, 6, 0xf4292244);
        MD5_STEP_I(d, a, b, c, 7, 10, 0x432aff97);
        MD5_STEP_I(c, d, a, b, 14, 15, 0xab9423a7);
        MD5_STEP_I(b, c, d, a, 5, 21, 0xfc93a039);
        MD5_STEP_I(a, b, c, d, 12, 6, 0x655b59c3);
        MD5_STEP_I(d, a, b, c, 3, 10, 0x8f0ccc92);
        MD5_STEP_I(c, d, a, b, 10, 15, 0xffeff47d);
        MD5_STEP_I(b, c, d, a, 1, 21, 0x85845dd1);
        MD5_STEP_I(a, b, c, d, 8, 6, 0x6fa87e4f);
        MD5_STEP_I(d, a, b, c, 15, 10, 0xfe2ce6e0);
        MD5_STEP_I(c, d, a, b, 6, 15, 0xa3014314);
        MD5_STEP_I(b, c, d, a, 13, 21, 0x4e0811a1);
        MD5_STEP_I(a, b, c, d, 4, 6, 0xf7537e82);
        MD5_STEP_I(d, a, b, c, 11, 10, 0xbd3af235);
        MD5_STEP_I(c, d, a, b, 2, 15, 0x2ad7d2bb);
        MD5_STEP_I(b, c, d, a, 9, 21, 0xeb86d391);

        a += a0;
        b += b0;
        c += c0;
        d += d0;
    }
    state[0] = a;
    state[1] = b;
    state[2] = c;
    state[3] = d;
}

#undef MD5_F
#undef MD5_H
#undef MD5_I
#undef MD5_STEP_F
#undef MD5_STEP_G
#undef MD5_STEP_H
#undef MD5_STEP_I

}  // namespace

void MD5Init(Md5Context* context) {
    context->count[0] = 0;
    context->count[1] = 0;
    context->state[0] = 0x67452301;
    context->state[1] = 0xefcdab89;
    context->state[2] = 0x98badcfe;
    context->state[3] = 0x10325476;
    std::memset(context->buffer, 0, sizeof context->buffer);
}

void MD5Update(Md5Context* context, const void* bytes, int32_t length) {
    if (length <= 0) {
        return;
    }
    const auto* input = static_cast<const uint8_t*>(bytes);
    size_t remaining = static_cast<size_t>(length);
    const size_t pending = context->count[0] % 64;

    const uint32_t low = context->count[0] + static_cast<uint32_t>(length);
    if (low < context->count[0]) {
        ++context->count[1];
    }
    context->count[0] = low;

    if (pending > 0) {
        const size_t fill = 64 - pending;
        if (remaining < fill) {
            std::memcpy(context->buffer + pending, input, remaining);
            return;
        }
        std::memcpy(context->buffer + pending, input, fill);
        md5_blocks(context->state, context->buffer, 1);
        input += fill;
        remaining -= fill;
    }
    // Whole blocks straight from the input; only the tail is copied.
    md5_blocks(context->state, input, remaining / 64);
    input += remaining / 64 * 64;
    std::memcpy(context->buffer, input, remaining % 64);
}

void MD5Final(uint8_t digest[kMd5DigestSize], Md5Context* context) {
    // The length in bits, taken before the padding is counted.
    uint8_t bit_count[8];
    store_le32(bit_count, context->count[0] << 3);
    store_le32(bit_count + 4, (context->count[1] << 3) | (context->count[0] >> 29));

    static constexpr uint8_t kPadding[64] = {0x80};
    const uint32_t pending = context->count[0] % 64;
    const uint32_t pad_length = pending < 56 ? 56 - pending : 120 - pending;
    MD5Update(context, kPadding, static_cast<int32_t>(pad_length));
    MD5Update(context, bit_count, sizeof bit_count);

    for (int k = 0; k < 4; ++k) {
        store_le32(digest + 4 * k, context->state[k]);
    }
}
