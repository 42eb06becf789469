// The RSA block against OpenSSL: its big-number arithmetic on random inputs, and its raw private
// operation with the development key for blocks the way the session server makes them.
#include "crypto/rsa.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "corvane/build_settings.h"
#include "crypto/test_bytes.h"

namespace {

using test_bytes::Bytes;
using test_bytes::to_hex;

const Bytes kModulus = {CORVANE_RSA_MODULUS_BYTES};
const Bytes kExponent = {CORVANE_RSA_EXPONENT_BYTES};

struct BnFree {
    void operator()(BIGNUM* bn) const { BN_free(bn); }
};
struct BnCtxFree {
    void operator()(BN_CTX* ctx) const { BN_CTX_free(ctx); }
};
struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;

Bn bn_from(const Bytes& bytes) {
    return Bn(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr));
}

// What the block operation must give, or nothing when the input is not below the modulus.
std::optional<Bytes> oracle_public_block(const Bytes& in) {
    std::unique_ptr<BN_CTX, BnCtxFree> ctx(BN_CTX_new());
    const Bn c = bn_from(in);
    const Bn n = bn_from(kModulus);
    const Bn e = bn_from(kExponent);
    if (BN_cmp(c.get(), n.get()) >= 0) {
        return std::nullopt;
    }
    Bn m(BN_new());
    EXPECT_EQ(BN_mod_exp(m.get(), c.get(), e.get(), n.get(), ctx.get()), 1);
    Bytes out(kRsaBlockSize);
    EXPECT_EQ(BN_bn2binpad(m.get(), out.data(), kRsaBlockSize), kRsaBlockSize);
    return out;
}

class RsaOracleTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(rsa_load_key()); }
};

// Random bytes straddle the modulus (its top byte is not 0xff), so both the arithmetic and the
// refusal are compared; shorter and longer inputs are numbers all the same.
TEST_F(RsaOracleTest, MatchesBigNumberArithmeticOnRandomInputs) {
    int accepted = 0;
    int refused = 0;
    for (uint32_t seed = 0; seed < 600; ++seed) {
        const size_t length = seed < 400 ? kRsaBlockSize : seed % 140;
        const Bytes in = test_bytes::random_bytes(length, seed);
        SCOPED_TRACE(to_hex(in));
        const std::optional<Bytes> expected = oracle_public_block(in);
        Bytes out(kRsaBlockSize, 0xa5);
        int32_t out_length = kRsaBlockSize;
        const int32_t status =
            rsa_public_block(out.data(), &out_length, in.data(), static_cast<int32_t>(in.size()));
        if (expected) {
            ++accepted;
            ASSERT_EQ(status, 0);
            EXPECT_EQ(to_hex(out), to_hex(*expected));
        } else {
            ++refused;
            ASSERT_EQ(status, -1);
            EXPECT_EQ(out, Bytes(kRsaBlockSize, 0xa5));
        }
    }
    EXPECT_GT(accepted, 300);
    EXPECT_GT(refused, 10);
}

Pkey load_private_key() {
    std::FILE* file = std::fopen(CORVANE_TEST_PRIVATE_KEY, "r");
    if (file == nullptr) {
        return nullptr;
    }
    Pkey key(PEM_read_PrivateKey(file, nullptr, nullptr, nullptr));
    std::fclose(file);
    return key;
}

Bytes key_number(const EVP_PKEY* key, const char* name) {
    BIGNUM* raw = nullptr;
    EXPECT_EQ(EVP_PKEY_get_bn_param(key, name, &raw), 1);
    const Bn number(raw);
    Bytes bytes(kRsaBlockSize);
    EXPECT_EQ(BN_bn2binpad(number.get(), bytes.data(), kRsaBlockSize), kRsaBlockSize);
    return bytes;
}

// The raw private operation (no padding), as the session server signs its blocks.
Bytes private_block(EVP_PKEY* key, const Bytes& message) {
    PkeyCtx ctx(EVP_PKEY_CTX_new(key, nullptr));
    EXPECT_EQ(EVP_PKEY_sign_init(ctx.get()), 1);
    EXPECT_EQ(EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_NO_PADDING), 1);
    Bytes signature(kRsaBlockSize);
    size_t length = signature.size();
    EXPECT_EQ(EVP_PKEY_sign(ctx.get(), signature.data(), &length, message.data(), message.size()), 1);
    EXPECT_EQ(length, signature.size());
    return signature;
}

TEST_F(RsaOracleTest, OpensBlocksMadeWithThePrivateKey) {
    if (std::string(CORVANE_TEST_PRIVATE_KEY).empty()) {
        GTEST_SKIP() << "no private key configured for the build's public key";
    }
    const Pkey key = load_private_key();
    ASSERT_NE(key, nullptr) << "cannot read " << CORVANE_TEST_PRIVATE_KEY;
    ASSERT_EQ(to_hex(key_number(key.get(), OSSL_PKEY_PARAM_RSA_N)), to_hex(kModulus))
        << "the private key is not the other half of the build's public key";
    ASSERT_EQ(to_hex(key_number(key.get(), OSSL_PKEY_PARAM_RSA_E)), to_hex(kExponent));

    // Leading zero bytes of the message must survive: package headers end in zero bytes, and a
    // short client-key text starts with them once read as a number.
    for (size_t leading_zeros : {0, 1, 2, 7, 8, 31, 64, 127, 128}) {
        SCOPED_TRACE(leading_zeros);
        Bytes message = test_bytes::random_bytes(kRsaBlockSize, static_cast<uint32_t>(leading_zeros));
        message[0] &= 0x7f;
        std::fill_n(message.begin(), leading_zeros, 0);
        Bytes block = private_block(key.get(), message);
        int32_t out_length = kRsaBlockSize;
        ASSERT_EQ(rsa_public_block(block.data(), &out_length, block.data(), kRsaBlockSize), 0);
        EXPECT_EQ(out_length, kRsaBlockSize);
        EXPECT_EQ(to_hex(block), to_hex(message));
    }
}

}  // namespace
