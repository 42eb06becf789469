// Input shared by the benchmarks: one mebibyte of reproducible pseudo-random bytes.
#ifndef CORVANE_BENCH_BENCH_DATA_H
#define CORVANE_BENCH_BENCH_DATA_H

#include <cstdint>
#include <random>
#include <vector>

namespace bench {

constexpr int32_t kBufferSize = 1 << 20;

inline const std::vector<uint8_t>& random_buffer() {
    static const std::vector<uint8_t> buffer = [] {
        std::mt19937 generator(20240601);
        std::vector<uint8_t> bytes(kBufferSize);
        for (auto& b : bytes) {
            b = static_cast<uint8_t>(generator());
        }
        return bytes;
    }();
    return buffer;
}

}  // namespace bench

#endif
