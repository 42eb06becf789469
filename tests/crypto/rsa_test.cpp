#include "crypto/rsa.h"

#include <gtest/gtest.h>

#include <string>

#include "corvane/build_settings.h"
#include "crypto/test_bytes.h"

namespace {

using test_bytes::Bytes;
using test_bytes::from_hex;
using test_bytes::to_hex;

const Bytes kModulus = {CORVANE_RSA_MODULUS_BYTES};
constexpr uint8_t kUntouched = 0xa5;

Bytes zeros_then(size_t zero_count, const Bytes& tail) {
    Bytes bytes(zero_count, 0);
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    return bytes;
}

Bytes modulus_minus_one() {
    Bytes bytes = kModulus;
    // An RSA modulus is odd: no borrow. (Through at(): GCC 12's optimizer misreads back() or
    // data() on a copied vector as a write past its end.)
    bytes.at(bytes.size() - 1) -= 1;
    return bytes;
}

struct BlockResult {
    int32_t status;
    int32_t out_length;
    Bytes out;
};

// Runs the operation into a separate buffer pre-filled with a marker, so that a refusal can be
// seen to leave it alone.
BlockResult public_block(const Bytes& in, int32_t room = kRsaBlockSize) {
    BlockResult result{0, room, Bytes(kRsaBlockSize, kUntouched)};
    result.status =
        rsa_public_block(result.out.data(), &result.out_length, in.data(), static_cast<int32_t>(in.size()));
    return result;
}

class RsaBlockTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(rsa_load_key()); }
};

struct KnownBlock {
    const char* name;
    Bytes in;
    Bytes out;
};

// Results that hold for every RSA key, whatever the build's: 0 and 1 are fixed points, and
// modulus - 1 is -1, which an odd exponent keeps. Inputs of any length are read as numbers.
TEST_F(RsaBlockTest, FixedPointsComeOutAsFullBlocks) {
    const KnownBlock cases[] = {
        {"zero", Bytes(128, 0), Bytes(128, 0)},
        {"empty input", {}, Bytes(128, 0)},
        {"one as a single byte", {1}, zeros_then(127, {1})},
        {"one behind 199 zero bytes", zeros_then(199, {1}), zeros_then(127, {1})},
        {"modulus - 1", modulus_minus_one(), modulus_minus_one()},
        {"modulus - 1 behind a zero byte", zeros_then(1, modulus_minus_one()), modulus_minus_one()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const BlockResult result = public_block(c.in);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out_length, kRsaBlockSize);
        EXPECT_EQ(to_hex(result.out), to_hex(c.out));
    }
}

TEST_F(RsaBlockTest, RefusesWithoutTouchingTheOutput) {
    Bytes modulus_plus_one = kModulus;
    ++modulus_plus_one.back();  // odd + 1: no carry
    struct Refusal {
        const char* name;
        Bytes in;
        int32_t room;
    };
    const Refusal cases[] = {
        {"the modulus itself", kModulus, kRsaBlockSize},
        {"modulus + 1", modulus_plus_one, kRsaBlockSize},
        {"all bits set", Bytes(128, 0xff), kRsaBlockSize},
        {"a 129-byte number above the modulus", Bytes(129, 0x01), kRsaBlockSize},
        {"the modulus behind zero bytes", zeros_then(3, kModulus), kRsaBlockSize},
        {"no room for a whole block", Bytes(128, 0), kRsaBlockSize - 1},
        {"no room at all", Bytes(128, 0), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const BlockResult result = public_block(c.in, c.room);
        EXPECT_EQ(result.status, -1);
        EXPECT_EQ(result.out_length, c.room);
        EXPECT_EQ(result.out, Bytes(kRsaBlockSize, kUntouched));
    }
}

TEST_F(RsaBlockTest, RefusesMissingBuffersAndNegativeLengths) {
    Bytes in(128, 0);
    Bytes out(128, kUntouched);
    int32_t out_length = kRsaBlockSize;
    EXPECT_EQ(rsa_public_block(out.data(), &out_length, in.data(), -1), -1);
    EXPECT_EQ(rsa_public_block(out.data(), &out_length, nullptr, 128), -1);
    EXPECT_EQ(rsa_public_block(out.data(), nullptr, in.data(), 128), -1);
    EXPECT_EQ(rsa_public_block(nullptr, &out_length, in.data(), 128), -1);
    EXPECT_EQ(out_length, kRsaBlockSize);
    EXPECT_EQ(out, Bytes(kRsaBlockSize, kUntouched));
}

// Every caller transforms its block in place: the result must not depend on where it goes.
TEST_F(RsaBlockTest, InPlaceGivesTheSameResultAsASeparateBuffer) {
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE(seed);
        Bytes block = test_bytes::random_bytes(kRsaBlockSize, seed);
        block[0] &= 0x7f;  // below every full 1024-bit modulus
        const BlockResult separate = public_block(block);
        ASSERT_EQ(separate.status, 0);
        int32_t out_length = kRsaBlockSize;
        ASSERT_EQ(rsa_public_block(block.data(), &out_length, block.data(), kRsaBlockSize), 0);
        EXPECT_EQ(out_length, kRsaBlockSize);
        EXPECT_EQ(to_hex(block), to_hex(separate.out));
    }
}

TEST_F(RsaBlockTest, LoadingAgainKeepsTheKey) {
    const Bytes block = zeros_then(1, test_bytes::random_bytes(127, 7));
    const BlockResult before = public_block(block);
    ASSERT_TRUE(rsa_load_key());
    const BlockResult after = public_block(block);
    EXPECT_EQ(before.status, 0);
    EXPECT_EQ(to_hex(after.out), to_hex(before.out));
}

// Made once with the development key (Python's pow over its modulus and private exponent). A
// build configured with another key has other results.
TEST_F(RsaBlockTest, DevelopmentKeyVectors) {
    if (!CORVANE_RSA_IS_DEVELOPMENT_KEY) {
        GTEST_SKIP() << "the build's key is not the development key";
    }
    struct Vector {
        const char* name;
        const char* in;
        const char* out;
    };
    const Vector vectors[] = {
        {"a random block",
         "195cbe97cd5ce40e6de1bbfd0bab2507d730e1a517e329cdb2c809253b1c7ee97aec2104a87c27f029be1266c60749689b05b220fd7c52abd22312d3571a0b952a316487a9a50186d862699e18758a1d625da021a49567d326efe80b8ba901b9851cd0e77a3806d6370a0745847ae8af174d1eed309021adeaf879637e702bd3",
         "128b22b504579fe2ac2d2d904a52ff4a316a5b0f8c02f978938c74808c08555a519b93992a96846c6656705a8dcef00bb7d23d5c8ea2c8ca77fa55b619511e27b352a38b7ce0d5b77586d51383e86fafbaa946d6c743f8e172469d6af8bc76b91097105d2b27ac09a8e2e65549b1cd3cf8027df85e31716d344ea19606da8423"},
        {"a block with its top bit set",
         "c4b0d85490d5f94607a77f33a16aef2a12da05c61af73273e43e6a37d999f86bf3ff9f16be49495244957242dde3d655d99813ab518765ffe3fba960bf41aca2df0c6b7cd519c95d79e734b3f79b6459a5db1949c133f1fda7fef253281af5b6d1afc919fbd00739bbaf335a1e22649ceee884502ce5ec629d6b7a953aea0377",
         "5b542825db9bca74caf833ad929f908a88121dea4ddaf012d7d97471b0770644802de439b69f6ba728b17c771a4624016da563cea742c6190e2994841191e5bb0b4a4491a5a6fe8f38c723145a42c2f335431eb1eb6d2d143d0918d730c18af1f384dcfd0a93bd7191bda406fa522b611686ec4d7dbb238c16018124fdee80e3"},
        {"an input with 28 leading zero bytes",
         "00000000000000000000000000000000000000000000000000000000ad1615dff2cef60a3354db1fe3d6adadf519a9e661d0d5973a601946b31d919bdfd709d5f635114a6cdff415787c2f2482e7ad01fb61203d8ee38a0a149bd683bb82f62f1eaadf0c914bccd81c13008d80e29f31f8f92a9c02e8f216091c2e1b0102b0a9",
         "0d03443f8227302cce9bc3436a2178da667c031d5a1fd147192687796876155223e0c094b24e204e17e9fafaa42f942bb5f4f08bffcc3fb993b44ce173bd9e67e5d3a7faf538109b83afd21ceaa51063471c46d5bdd17fd32657f1cd6df8a4b40e8848d5a80c9f7a1215ebd06036889fb83c45b5237d8b30469f12b6a8460499"},
        {"a result with 8 leading zero bytes",
         "5329dd6062d63a8e7b9132fcae8f7e1cb75fe0dc29bf26f20e92e4d1519031e45a2b6f7f243ae79f446ad606e98cc5a162e896598716de4bc01078eba1c5ba592147af6e13f60bafc4cfde329eba5c3e0587e13137e28f710bb094ea16852020f2d827a44a30bbff80c58668be44b3512719bf547dbebaea500e029ca5bd159c",
         "0000000000000000b8960da41ac58694770ccb72b9c4ad11bd04a433994edb8ca5aeb121fca6596dc2c52b3de90d22f1fca679db798f1bc885ae419a2ff035684cf189dcece6affd80dee6b4834a2643ed2bc079b0b3c304ea169ff1e62f79aa0c78414203bb80742a5e6875086026f411801e4e0b3091b08d628ef89132502a"},
    };
    for (const auto& v : vectors) {
        SCOPED_TRACE(v.name);
        Bytes block = from_hex(v.in);
        int32_t out_length = kRsaBlockSize;
        ASSERT_EQ(rsa_public_block(block.data(), &out_length, block.data(), kRsaBlockSize), 0);
        EXPECT_EQ(to_hex(block), v.out);
    }
}

}  // namespace
