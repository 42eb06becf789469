// The library's MD5 digest of bytes fed to it in pieces, as the crypto tests compare it.
#ifndef CORVANE_TESTS_CRYPTO_MD5_PIECES_H
#define CORVANE_TESTS_CRYPTO_MD5_PIECES_H

#include <algorithm>
#include <cstdint>
#include <string>

#include "crypto/md5.h"
#include "crypto/test_bytes.h"

namespace test_bytes {

// Feeds data in pieces of piece bytes, the last one shorter; a piece as long as data or longer
// is one update. The digest in hex.
inline std::string md5_in_pieces(const Bytes& data, size_t piece) {
    Md5Context context;
    MD5Init(&context);
    for (size_t offset = 0; offset < data.size(); offset += piece) {
        const size_t n = std::min(piece, data.size() - offset);
        MD5Update(&context, data.data() + offset, static_cast<int32_t>(n));
    }
    uint8_t digest[kMd5DigestSize];
    MD5Final(digest, &context);
    return to_hex(digest, sizeof digest);
}

}  // namespace test_bytes

#endif
