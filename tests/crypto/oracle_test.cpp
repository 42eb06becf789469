// Differential checks against OpenSSL's libcrypto and zlib on reproducible random inputs.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <zlib.h>

#include "crypto/adler32.h"
#include "crypto/base64.h"
#include "crypto/md5_pieces.h"
#include "crypto/openssl_oracle.h"
#include "crypto/rc4.h"
#include "crypto/test_bytes.h"

namespace {

using test_bytes::Bytes;

class Oracle : public ::testing::Test {
protected:
    static void SetUpTestSuite() { providers_.load(); }
    static void TearDownTestSuite() { providers_.unload(); }

    static inline openssl_oracle::Providers providers_;
};

TEST_F(Oracle, Md5MatchesOpenSsl) {
    for (size_t length : test_bytes::boundary_lengths()) {
        const Bytes data = test_bytes::random_bytes(length, static_cast<uint32_t>(length));
        const std::string expected = openssl_oracle::md5(data);
        // One update, and pieces that straddle the 64-byte blocks in every way.
        for (size_t piece : {size_t{1} << 30, size_t{1}, size_t{7}, size_t{64}, size_t{100}}) {
            if (piece == 1 && length > 5000) {
                continue;  // byte-wise feeding of the large inputs adds time, not coverage
            }
            ASSERT_EQ(test_bytes::md5_in_pieces(data, piece), expected)
                << "length " << length << " piece " << piece;
        }
    }
}

TEST_F(Oracle, Rc4MatchesOpenSsl) {
    const Bytes data = test_bytes::random_bytes(4096, 99);
    for (size_t key_length : {1, 5, 16, 31, 128, 255, 256}) {
        const Bytes key = test_bytes::random_bytes(key_length, static_cast<uint32_t>(key_length));
        const Bytes expected = openssl_oracle::rc4(key, data);
        Rc4State state;
        ASSERT_TRUE(rc4_setup(&state, key.data(), static_cast<int32_t>(key_length)));
        Bytes ours = data;
        // Two calls: the second must continue the first's stream.
        rc4_crypt(&state, ours.data(), 1001);
        rc4_crypt(&state, ours.data() + 1001, static_cast<int32_t>(ours.size() - 1001));
        ASSERT_EQ(ours, expected) << "key length " << key_length;
    }
}

TEST_F(Oracle, Adler32MatchesZlib) {
    const Bytes data = test_bytes::random_bytes((1 << 20) + 64, 5);
    const Bytes saturated((1 << 20) + 64, 0xff);
    for (size_t length : test_bytes::boundary_lengths()) {
        for (const Bytes* input : {&data, &saturated}) {
            const auto expected =
                static_cast<uint32_t>(::adler32(1L, input->data(), static_cast<uInt>(length)));
            ASSERT_EQ(adler32(input->data(), static_cast<int32_t>(length)), expected)
                << "length " << length;
        }
    }
}

TEST_F(Oracle, Base64MatchesOpenSsl) {
    for (size_t length = 0; length <= 300; ++length) {
        const Bytes data = test_bytes::random_bytes(length, static_cast<uint32_t>(length) + 1000);
        std::string expected(base64_encoded_length(static_cast<int32_t>(length)) + 1, '\0');
        const int expected_length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(expected.data()),
                                                    data.data(), static_cast<int>(length));
        std::string ours(expected.size(), '#');
        ASSERT_EQ(base64_encode(data.data(), static_cast<int32_t>(length), ours.data()), expected_length);
        ASSERT_EQ(ours, expected) << "length " << length;

        // OpenSSL's decoder reports whole groups, pad bytes included; ours stops at the pads.
        Bytes openssl_decoded(base64_decoded_bound(expected_length) + 1);
        const int openssl_length =
            EVP_DecodeBlock(openssl_decoded.data(), reinterpret_cast<const unsigned char*>(expected.data()),
                            expected_length);
        Bytes decoded(base64_decoded_bound(expected_length));
        const int32_t decoded_length = base64_decode(expected.c_str(), decoded.data());
        ASSERT_EQ(decoded_length, static_cast<int32_t>(length));
        ASSERT_EQ(openssl_length, base64_decoded_bound(expected_length));
        ASSERT_TRUE(std::equal(decoded.begin(), decoded.begin() + decoded_length, openssl_decoded.begin()));
    }
}

}  // namespace
