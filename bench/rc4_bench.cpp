#include <openssl/evp.h>
#include <openssl/provider.h>

#include <memory>
#include <vector>

#include "anchor_ratio.h"
#include "bench_data.h"
#include "crypto/rc4.h"

namespace {

constexpr uint8_t kKey[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

void rc4(benchmark::State& state) {
    std::vector<uint8_t> data = bench::random_buffer();
    Rc4State cipher;
    rc4_setup(&cipher, kKey, sizeof kKey);
    for (auto _ : state) {
        rc4_crypt(&cipher, data.data(), bench::kBufferSize);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * bench::kBufferSize);
}

void openssl_rc4(benchmark::State& state) {
    // RC4 lives in OpenSSL's legacy provider; loading it replaces the implicit default.
    static OSSL_PROVIDER* const legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    static OSSL_PROVIDER* const fallback = OSSL_PROVIDER_load(nullptr, "default");
    std::unique_ptr<EVP_CIPHER, decltype(&EVP_CIPHER_free)> cipher(EVP_CIPHER_fetch(nullptr, "RC4",
                                                                                    nullptr),
                                                                   EVP_CIPHER_free);
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(),
                                                                            EVP_CIPHER_CTX_free);
    if (legacy == nullptr || fallback == nullptr || cipher == nullptr ||
        EVP_EncryptInit_ex2(context.get(), cipher.get(), kKey, nullptr, nullptr) != 1) {
        state.SkipWithError("OpenSSL's legacy RC4 is not available");
        return;
    }
    std::vector<uint8_t> data = bench::random_buffer();
    int written = 0;
    for (auto _ : state) {
        EVP_EncryptUpdate(context.get(), data.data(), &written, data.data(), bench::kBufferSize);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * bench::kBufferSize);
}

}  // namespace

BENCHMARK(rc4);
BENCHMARK(openssl_rc4);
CORVANE_COMPARE_TO_ANCHOR(rc4, openssl_rc4);
