#include <openssl/evp.h>

#include "anchor_ratio.h"
#include "bench_data.h"
#include "crypto/md5.h"

namespace {

void md5(benchmark::State& state) {
    const auto& data = bench::random_buffer();
    uint8_t digest[kMd5DigestSize];
    for (auto _ : state) {
        Md5Context context;
        MD5Init(&context);
        MD5Update(&context, data.data(), bench::kBufferSize);
        MD5Final(digest, &context);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(state.iterations() * bench::kBufferSize);
}

void openssl_md5(benchmark::State& state) {
    const auto& data = bench::random_buffer();
    uint8_t digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    for (auto _ : state) {
        EVP_Digest(data.data(), data.size(), digest, &length, EVP_md5(), nullptr);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(state.iterations() * bench::kBufferSize);
}

}  // namespace

BENCHMARK(md5);
BENCHMARK(openssl_md5);
CORVANE_COMPARE_TO_ANCHOR(md5, openssl_md5);
