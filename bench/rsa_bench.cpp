#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <vector>

#include "anchor_ratio.h"
#include "bench_data.h"
#include "corvane/build_settings.h"
#include "crypto/rsa.h"

namespace {

const std::vector<uint8_t> kModulus = {CORVANE_RSA_MODULUS_BYTES};
const std::vector<uint8_t> kExponent = {CORVANE_RSA_EXPONENT_BYTES};

// One block below the modulus, as a signed package header block would be.
std::vector<uint8_t> input_block() {
    const auto& data = bench::random_buffer();
    std::vector<uint8_t> block(data.begin(), data.begin() + kRsaBlockSize);
    block[0] &= 0x7f;
    return block;
}

void rsa_block(benchmark::State& state) {
    if (!rsa_load_key()) {
        state.SkipWithError("cannot load the key");
        return;
    }
    const std::vector<uint8_t> in = input_block();
    std::vector<uint8_t> out(kRsaBlockSize);
    for (auto _ : state) {
        int32_t out_length = kRsaBlockSize;
        benchmark::DoNotOptimize(rsa_public_block(out.data(), &out_length, in.data(), kRsaBlockSize));
        benchmark::DoNotOptimize(out.data());
    }
}

// OpenSSL's public operation without padding, on a key made from the same build settings.
EVP_PKEY* openssl_public_key() {
    OSSL_PARAM_BLD* builder = OSSL_PARAM_BLD_new();
    BIGNUM* n = BN_bin2bn(kModulus.data(), static_cast<int>(kModulus.size()), nullptr);
    BIGNUM* e = BN_bin2bn(kExponent.data(), static_cast<int>(kExponent.size()), nullptr);
    OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_N, n);
    OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_E, e);
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(builder);
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    EVP_PKEY* key = nullptr;
    if (EVP_PKEY_fromdata_init(context) != 1 ||
        EVP_PKEY_fromdata(context, &key, EVP_PKEY_PUBLIC_KEY, params) != 1) {
        key = nullptr;
    }
    EVP_PKEY_CTX_free(context);
    OSSL_PARAM_free(params);
    BN_free(e);
    BN_free(n);
    OSSL_PARAM_BLD_free(builder);
    return key;
}

void openssl_rsa_block(benchmark::State& state) {
    EVP_PKEY* key = openssl_public_key();
    EVP_PKEY_CTX* context = key == nullptr ? nullptr : EVP_PKEY_CTX_new(key, nullptr);
    if (context == nullptr || EVP_PKEY_encrypt_init(context) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(context, RSA_NO_PADDING) != 1) {
        state.SkipWithError("cannot set up OpenSSL's public operation");
    } else {
        const std::vector<uint8_t> in = input_block();
        std::vector<uint8_t> out(kRsaBlockSize);
        for (auto _ : state) {
            size_t out_length = out.size();
            benchmark::DoNotOptimize(
                EVP_PKEY_encrypt(context, out.data(), &out_length, in.data(), in.size()));
            benchmark::DoNotOptimize(out.data());
        }
    }
    EVP_PKEY_CTX_free(context);
    EVP_PKEY_free(key);
}

}  // namespace

BENCHMARK(rsa_block);
BENCHMARK(openssl_rsa_block);
CORVANE_COMPARE_TO_ANCHOR(rsa_block, openssl_rsa_block);
