// Byte-string helpers shared by the crypto tests.
#ifndef CORVANE_TESTS_CRYPTO_TEST_BYTES_H
#define CORVANE_TESTS_CRYPTO_TEST_BYTES_H

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace test_bytes {

using Bytes = std::vector<uint8_t>;

inline Bytes from_hex(std::string_view hex) {
    auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    Bytes bytes;
    for (size_t k = 0; k + 1 < hex.size(); k += 2) {
        bytes.push_back(static_cast<uint8_t>(nibble(hex[k]) * 16 + nibble(hex[k + 1])));
    }
    return bytes;
}

inline std::string to_hex(const uint8_t* bytes, size_t length) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (size_t k = 0; k < length; ++k) {
        hex += kDigits[bytes[k] >> 4];
        hex += kDigits[bytes[k] & 15];
    }
    return hex;
}

inline std::string to_hex(const Bytes& bytes) { return to_hex(bytes.data(), bytes.size()); }

inline Bytes from_text(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Reproducible pseudo-random bytes: a failing length can be rerun exactly.
inline Bytes random_bytes(size_t length, uint32_t seed) {
    std::mt19937 generator(seed);
    Bytes bytes(length);
    for (auto& b : bytes) {
        b = static_cast<uint8_t>(generator());
    }
    return bytes;
}

// Lengths that cross the interesting boundaries of the block and fold sizes.
inline std::vector<size_t> boundary_lengths() {
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 300; ++n) {
        lengths.push_back(n);
    }
    for (size_t n : {511, 512, 513, 1000, 4095, 4096, 4097}) {
        lengths.push_back(n);
    }
    for (size_t n = 5540; n <= 5560; ++n) {
        lengths.push_back(n);
    }
    for (size_t n : {11100, 11101, 65535, 65536, 100000, 1 << 20, (1 << 20) + 7}) {
        lengths.push_back(n);
    }
    return lengths;
}

}  // namespace test_bytes

#endif
