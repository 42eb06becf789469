#include <openssl/evp.h>

#include <string>
#include <vector>

#include "anchor_ratio.h"
#include "bench_data.h"
#include "crypto/base64.h"

namespace {

const std::string& encoded_buffer() {
    static const std::string text = [] {
        std::string out(base64_encoded_length(bench::kBufferSize) + 1, '\0');
        out.resize(base64_encode(bench::random_buffer().data(), bench::kBufferSize, out.data()));
        return out;
    }();
    return text;
}

void base64_encode_ours(benchmark::State& state) {
    const auto& data = bench::random_buffer();
    std::vector<char> out(base64_encoded_length(bench::kBufferSize) + 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(base64_encode(data.data(), bench::kBufferSize, out.data()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * bench::kBufferSize);
}

void openssl_encode_block(benchmark::State& state) {
    const auto& data = bench::random_buffer();
    std::vector<unsigned char> out(base64_encoded_length(bench::kBufferSize) + 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(EVP_EncodeBlock(out.data(), data.data(), bench::kBufferSize));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * bench::kBufferSize);
}

// Ours reads a zero-terminated text, so its time includes finding the end.
void base64_decode_ours(benchmark::State& state) {
    const std::string& text = encoded_buffer();
    std::vector<uint8_t> out(base64_decoded_bound(static_cast<int32_t>(text.size())));
    for (auto _ : state) {
        benchmark::DoNotOptimize(base64_decode(text.c_str(), out.data()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

void openssl_decode_block(benchmark::State& state) {
    const std::string& text = encoded_buffer();
    std::vector<unsigned char> out(base64_decoded_bound(static_cast<int32_t>(text.size())));
    for (auto _ : state) {
        benchmark::DoNotOptimize(EVP_DecodeBlock(out.data(),
                                                 reinterpret_cast<const unsigned char*>(text.data()),
                                                 static_cast<int>(text.size())));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

}  // namespace

BENCHMARK(base64_encode_ours);
BENCHMARK(openssl_encode_block);
BENCHMARK(base64_decode_ours);
BENCHMARK(openssl_decode_block);
CORVANE_COMPARE_TO_ANCHOR(base64_encode_ours, openssl_encode_block);
CORVANE_COMPARE_TO_ANCHOR(base64_decode_ours, openssl_decode_block);
