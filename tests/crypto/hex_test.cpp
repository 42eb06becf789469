#include "crypto/hex.h"

#include <gtest/gtest.h>

#include "crypto/test_bytes.h"

namespace {

struct HexCase {
    const char* text;
    const char* bytes_hex;
};

constexpr HexCase kHexCases[] = {
    {"", ""},
    {"0f1E", "0f1e"},
    {"00ff7FaB", "00ff7fab"},
    // An odd text pairs its last digit with the terminating zero.
    {"abc", "abc0"},
    {"7", "70"},
    // Anything that is not a hexadecimal digit counts as 0.
    {"zz", "00"},
    {"g1", "01"},
    {"1-", "10"},
    {"\xff\x80", "00"},
};

TEST(HexDecode, Cases) {
    for (const auto& c : kHexCases) {
        uint8_t out[8];
        std::fill(std::begin(out), std::end(out), 0xee);
        const int32_t length = hex_decode(c.text, out);
        EXPECT_EQ(test_bytes::to_hex(out, static_cast<size_t>(length)), c.bytes_hex) << c.text;
        EXPECT_EQ(out[length], 0xee) << "wrote past the result for " << c.text;
    }
}

TEST(HexDecode, EveryByteValueRoundTrips) {
    for (int value = 0; value < 256; ++value) {
        const std::string text = test_bytes::to_hex(test_bytes::Bytes{static_cast<uint8_t>(value)});
        uint8_t out = 0;
        ASSERT_EQ(hex_decode(text.c_str(), &out), 1);
        EXPECT_EQ(out, value);
    }
}

}  // namespace
