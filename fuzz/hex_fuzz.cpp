// Decoding writes exactly one byte per started pair of characters, each the two digits' values
// (0 for anything else), and lowercase or uppercase hexadecimal text decodes back to its bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "crypto/hex.h"
#include "fuzz_check.h"
#include "fuzz_text.h"

namespace {

uint32_t digit_value(char c) {
    if (c >= '0' && c <= '9') {
        return static_cast<uint32_t>(c - '0');
    }
    if (c >= 'a' && c <= 'f') {
        return static_cast<uint32_t>(c - 'a' + 10);
    }
    if (c >= 'A' && c <= 'F') {
        return static_cast<uint32_t>(c - 'A' + 10);
    }
    return 0;
}

void check_decode(const uint8_t* data, size_t size) {
    // Heap blocks of exactly the needed sizes let the address sanitizer see any overrun.
    const std::unique_ptr<char[]> text = terminated_copy(data, size);
    const size_t length = std::strlen(text.get());

    const size_t expected_length = (length + 1) / 2;
    const std::unique_ptr<uint8_t[]> out(new uint8_t[expected_length + 1]);
    FUZZ_CHECK(hex_decode(text.get(), out.get()) == static_cast<int32_t>(expected_length));
    for (size_t k = 0; k < expected_length; ++k) {
        // text[length] is the terminating zero, so an odd text's last digit pairs with 0.
        FUZZ_CHECK(out[k] == 16 * digit_value(text[2 * k]) + digit_value(text[2 * k + 1]));
    }
}

void check_round_trip(const uint8_t* data, size_t size) {
    for (const char* digits : {"0123456789abcdef", "0123456789ABCDEF"}) {
        std::string text;
        for (size_t k = 0; k < size; ++k) {
            text += digits[data[k] >> 4];
            text += digits[data[k] & 15];
        }
        const std::unique_ptr<uint8_t[]> decoded(new uint8_t[size + 1]);
        FUZZ_CHECK(hex_decode(text.c_str(), decoded.get()) == static_cast<int32_t>(size));
        FUZZ_CHECK(size == 0 || std::memcmp(decoded.get(), data, size) == 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) {
        return 0;
    }
    check_decode(data, size);
    check_round_trip(data, size);
    return 0;
}
