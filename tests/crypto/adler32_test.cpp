#include "crypto/adler32.h"

#include <gtest/gtest.h>

#include "crypto/test_bytes.h"
#include "support/adler32_portable.h"

namespace {

using test_bytes::Bytes;

struct AdlerCase {
    Bytes data;
    uint32_t checksum;
};

// All-0xff inputs make both sums grow fastest, so they probe the fold interval's overflow
// margin; the values come from zlib.
std::vector<AdlerCase> adler_cases() {
    return {
        {{}, 1},
        {test_bytes::from_text("Wikipedia"), 0x11e60398},
        {Bytes(5550, 0xff), 0xbb67998e},
        {Bytes(5551, 0xff), 0x56039a8d},
        {Bytes(5552, 0xff), 0xf18f9b8c},
        {Bytes(5553, 0xff), 0x8e299c8b},
        {Bytes(65536, 0xff), 0x77970ef2},
        {Bytes(1 << 20, 0xff), 0x8e88ef11},
    };
}

TEST(Adler32, KnownChecksums) {
    for (const auto& c : adler_cases()) {
        const auto length = static_cast<int32_t>(c.data.size());
        EXPECT_EQ(adler32(c.data.data(), length), c.checksum) << "length " << length;
        EXPECT_EQ(adler32_portable(c.data.data(), length), c.checksum) << "length " << length;
    }
}

TEST(Adler32, NothingGivesTheInitialValue) {
    const uint8_t byte = 0x42;
    EXPECT_EQ(adler32(&byte, 0), 1u);
    EXPECT_EQ(adler32(&byte, -1), 1u);
    EXPECT_EQ(adler32(nullptr, 0), 1u);
}

// The vector path must agree with the plain one wherever a vector, the tail or a fold ends,
// and at every alignment of the input.
TEST(Adler32, VectorPathMatchesThePortablePath) {
    const Bytes data = test_bytes::random_bytes((1 << 20) + 64, 3);
    for (size_t length : test_bytes::boundary_lengths()) {
        for (size_t offset : {0, 1, 15}) {
            const uint8_t* p = data.data() + offset;
            const auto n = static_cast<int32_t>(length);
            ASSERT_EQ(adler32(p, n), adler32_portable(p, n)) << "length " << length << " offset " << offset;
        }
    }
}

}  // namespace
