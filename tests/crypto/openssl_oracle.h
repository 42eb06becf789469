// OpenSSL's MD5 and RC4 as the oracles of the native crypto tests.
#ifndef CORVANE_TESTS_CRYPTO_OPENSSL_ORACLE_H
#define CORVANE_TESTS_CRYPTO_OPENSSL_ORACLE_H

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <memory>
#include <string>

#include "crypto/test_bytes.h"

namespace openssl_oracle {

using test_bytes::Bytes;

// RC4 lives in OpenSSL's legacy provider; loading it replaces the implicit default, so a suite
// loads both for its run. The default one stays loaded afterwards: once a provider was loaded
// explicitly OpenSSL never brings back the implicit default, and later suites of the same
// process (RSA signing) need it.
class Providers {
public:
    void load() {
        legacy_ = OSSL_PROVIDER_load(nullptr, "legacy");
        default_ = OSSL_PROVIDER_load(nullptr, "default");
        ASSERT_NE(legacy_, nullptr);
        ASSERT_NE(default_, nullptr);
    }
    void unload() { OSSL_PROVIDER_unload(legacy_); }

private:
    OSSL_PROVIDER* legacy_ = nullptr;
    OSSL_PROVIDER* default_ = nullptr;  // loaded for the rest of the process
};

// The digest in hex.
inline std::string md5(const Bytes& data) {
    uint8_t digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EXPECT_EQ(EVP_Digest(data.data(), data.size(), digest, &length, EVP_md5(), nullptr), 1);
    return test_bytes::to_hex(digest, length);
}

// Needs the providers loaded.
inline Bytes rc4(const Bytes& key, const Bytes& data) {
    std::unique_ptr<EVP_CIPHER, decltype(&EVP_CIPHER_free)> cipher(EVP_CIPHER_fetch(nullptr, "RC4",
                                                                                    nullptr),
                                                                   EVP_CIPHER_free);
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

}  // namespace openssl_oracle

#endif
