#include <zlib.h>

#include "anchor_ratio.h"
#include "bench_data.h"
#include "crypto/adler32.h"

namespace {

void adler32_ours(benchmark::State& state) {
    const auto& data = bench::random_buffer();
    for (auto _ : state) {
        benchmark::DoNotOptimize(adler32(data.data(), bench::kBufferSize));
    }
    state.SetBytesProcessed(state.iterations() * bench::kBufferSize);
}

void zlib_adler32(benchmark::State& state) {
    const auto& data = bench::random_buffer();
    for (auto _ : state) {
        benchmark::DoNotOptimize(::adler32(1L, data.data(), bench::kBufferSize));
    }
    state.SetBytesProcessed(state.iterations() * bench::kBufferSize);
}

}  // namespace

BENCHMARK(adler32_ours);
BENCHMARK(zlib_adler32);
CORVANE_COMPARE_TO_ANCHOR(adler32_ours, zlib_adler32);
