// MD5 message digest (RFC 1321) with the classic Init/Update/Final interface.
#ifndef CORVANE_CRYPTO_MD5_H
#define CORVANE_CRYPTO_MD5_H

#include <cstdint>

struct Md5Context {
    uint32_t count[2];   // bytes hashed so far: low word, high word
    uint32_t state[4];   // the chaining words A, B, C, D
    uint8_t buffer[64];  // the pending partial block
};

constexpr int32_t kMd5DigestSize = 16;

void MD5Init(Md5Context* context);
// A length of 0 or less changes nothing.
void MD5Update(Md5Context* context, const void* bytes, int32_t length);
// Writes the digest. The context is left as padded, not reset: a caller that wants another
// digest starts again with MD5Init.
void MD5Final(uint8_t digest[kMd5DigestSize], Md5Context* context);

#endif
