// Differential checks against OpenSSL's libcrypto and zlib on reproducible random inputs.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <zlib.h>

#include <memory>

#include "crypto/adler32.h"
#include "crypto/base64.h"
#include "crypto/md5.h"
#include "crypto/rc4.h"
#include "crypto/test_bytes.h"

namespace {

using test_bytes::Bytes;

class Oracle : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // RC4 lives in OpenSSL's legacy provider; loading it replaces the implicit default.
        legacy_ = OSSL_PROVIDER_load(nullptr, "legacy");
        default_ = OSSL_PROVIDER_load(nullptr, "default");
        ASSERT_NE(legacy_, nullptr);
        ASSERT_NE(default_, nullptr);
    }
    static void TearDownTestSuite() {
        OSSL_PROVIDER_unload(legacy_);
        OSSL_PROVIDER_unload(default_);
    }

    static Bytes openssl_rc4(const Bytes& key, const Bytes& data) {
        std::unique_ptr<EVP_CIPHER, decltype(&EVP_CIPHER_free)> cipher(
            EVP_CIPHER_fetch(nullptr, "RC4", nullptr), EVP_CIPHER_free);
        std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(),
                                                                               EVP_CIPHER_CTX_free);
        EXPECT_NE(cipher, nullptr);
        EXPECT_EQ(EVP_EncryptInit_ex2(context.get(), cipher.get(), nullptr, nullptr, nullptr), 1);
        EXPECT_EQ(EVP_CIPHER_CTX_set_key_length(context.get(), static_cast<int>(key.size())), 1);
        EXPECT_EQ(EVP_EncryptInit_ex2(context.get(), nullptr, key.data(), nullptr, nullptr), 1);
        Bytes out(data.size());
        int written = 0;
        EXPECT_EQ(EVP_EncryptUpdate(context.get(), out.data(), &written, data.data(),
                                    static_cast<int>(data.size())),
                  1);
        return out;
    }

    static std::string openssl_md5(const Bytes& data) {
        uint8_t digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EXPECT_EQ(EVP_Digest(data.data(), data.size(), digest, &length, EVP_md5(), nullptr), 1);
        return test_bytes::to_hex(digest, length);
    }

    static inline OSSL_PROVIDER* legacy_ = nullptr;
    static inline OSSL_PROVIDER* default_ = nullptr;
};

std::string md5_in_pieces(const Bytes& data, size_t piece) {
    Md5Context context;
    MD5Init(&context);
    for (size_t offset = 0; offset < data.size(); offset += piece) {
        const size_t n = std::min(piece, data.size() - offset);
        MD5Update(&context, data.data() + offset, static_cast<int32_t>(n));
    }
    uint8_t digest[kMd5DigestSize];
    MD5Final(digest, &context);
    return test_bytes::to_hex(digest, sizeof digest);
}

TEST_F(Oracle, Md5MatchesOpenSsl) {
    for (size_t length : test_bytes::boundary_lengths()) {
        const Bytes data = test_bytes::random_bytes(length, static_cast<uint32_t>(length));
        const std::string expected = openssl_md5(data);
        // One update, and pieces that straddle the 64-byte blocks in every way.
        for (size_t piece : {size_t{1} << 30, size_t{1}, size_t{7}, size_t{64}, size_t{100}}) {
            if (piece == 1 && length > 5000) {
                continue; // byte-wise feeding of the large inputs adds time, not coverage
            }
            ASSERT_EQ(md5_in_pieces(data, piece), expected) << "length " << length << " piece " << piece;
        }
    }
}

TEST_F(Oracle, Rc4MatchesOpenSsl) {
    const Bytes data = test_bytes::random_bytes(4096, 99);
    for (size_t key_length : {1, 5, 16, 31, 128, 255, 256}) {
        const Bytes key = test_bytes::random_bytes(key_length, static_cast<uint32_t>(key_length));
        const Bytes expected = openssl_rc4(key, data);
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
            ASSERT_EQ(adler32(input->data(), static_cast<int32_t>(length)), expected) << "length " << length;
        }
    }
}

TEST_F(Oracle, Base64MatchesOpenSsl) {
    for (size_t length = 0; length <= 300; ++length) {
        const Bytes data = test_bytes::random_bytes(length, static_cast<uint32_t>(length) + 1000);
        std::string expected(base64_encoded_length(static_cast<int32_t>(length)) + 1, '\0');
        const int expected_length =
            EVP_EncodeBlock(reinterpret_cast<unsigned char*>(expected.data()), data.data(), static_cast<int>(length));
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

} // namespace
