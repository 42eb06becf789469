#include "crypto/md5.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "crypto/md5_pieces.h"
#include "crypto/test_bytes.h"

namespace {

using test_bytes::Bytes;

// In one update.
std::string md5_hex(const Bytes& bytes) {
    return test_bytes::md5_in_pieces(bytes, std::numeric_limits<size_t>::max());
}

struct Md5Vector {
    const char* text;
    const char* digest;
};

// The test suite of RFC 1321's appendix.
constexpr Md5Vector kRfc1321Suite[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(Md5, Rfc1321Suite) {
    for (const auto& vector : kRfc1321Suite) {
        EXPECT_EQ(md5_hex(test_bytes::from_text(vector.text)), vector.digest) << '"' << vector.text << '"';
    }
}

TEST(Md5, SplitUpdatesGiveTheOneShotDigest) {
    const Bytes data = test_bytes::random_bytes(300, 1);
    const std::string whole = md5_hex(data);
    // Pieces that leave the pending buffer empty, partly filled and exactly full.
    for (size_t piece : {1, 3, 55, 56, 63, 64, 65, 127, 128, 299}) {
        EXPECT_EQ(test_bytes::md5_in_pieces(data, piece), whole) << "piece " << piece;
    }
}

TEST(Md5, UpdateIgnoresLengthsOfZeroAndLess) {
    const uint8_t byte = 'a';
    Md5Context context;
    MD5Init(&context);
    MD5Update(&context, &byte, 0);
    MD5Update(&context, &byte, -5);
    MD5Update(&context, nullptr, 0);
    EXPECT_EQ(context.count[0], 0u);
    uint8_t digest[kMd5DigestSize];
    MD5Final(digest, &context);
    EXPECT_EQ(test_bytes::to_hex(digest, sizeof digest), kRfc1321Suite[0].digest);
}

TEST(Md5, FinalLeavesTheContextPaddedNotReset) {
    for (size_t length : {0, 55, 56, 64, 100}) {
        Md5Context context;
        MD5Init(&context);
        const Bytes data(length, 'x');
        MD5Update(&context, data.data(), static_cast<int32_t>(length));
        uint8_t digest[kMd5DigestSize];
        MD5Final(digest, &context);
        // The padding and the length field were hashed: the count sits on a block boundary
        // past the data and the chaining words are the digest itself.
        EXPECT_EQ(context.count[0] % 64, 0u) << length;
        EXPECT_GE(context.count[0], length + 9) << length;
        EXPECT_EQ(context.state[0], uint32_t{digest[0]} | uint32_t{digest[1]} << 8 |
                                        uint32_t{digest[2]} << 16 | uint32_t{digest[3]} << 24);
    }
}

TEST(Md5, CountCarriesIntoTheHighWord) {
    Md5Context context;
    MD5Init(&context);
    context.count[0] = 0xffffffc0u;  // a block boundary just below the carry
    const Bytes block(64, 0);
    MD5Update(&context, block.data(), 64);
    EXPECT_EQ(context.count[0], 0u);
    EXPECT_EQ(context.count[1], 1u);
}

}  // namespace
