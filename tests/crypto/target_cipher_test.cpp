#include "crypto/target_cipher.h"

#include <gtest/gtest.h>

#include <cstring>

#include "crypto/rc4.h"
#include "crypto/test_bytes.h"

namespace {

using test_bytes::Bytes;

class TargetCipher : public ::testing::Test {
protected:
    void SetUp() override {
        std::memset(&session_, 0, sizeof session_);
        std::memset(&internal_, 0, sizeof internal_);
        session_.internal = &internal_;
        for (int n = 0; n < 512; ++n) {
            internal_.target_key[n] = static_cast<uint8_t>(n * 7 + 1);
        }
    }

    ORVSESSION session_;
    ORVINTERNAL internal_;
};

TEST_F(TargetCipher, IsRc4UnderTheFirstSixteenKeyBytes) {
    Bytes data = test_bytes::from_text("targetid=1234567890");
    Bytes expected = data;
    Rc4State state;
    rc4_setup(&state, internal_.target_key, 16);
    rc4_crypt(&state, expected.data(), static_cast<int32_t>(expected.size()));

    EXPECT_EQ(target_cipher(&session_, data.data(), static_cast<int32_t>(data.size())), data.data());
    EXPECT_EQ(data, expected);
}

TEST_F(TargetCipher, TwiceGivesBackTheInput) {
    for (size_t length : {1, 16, 300}) {
        const Bytes original = test_bytes::random_bytes(length, 11);
        Bytes data = original;
        target_cipher(&session_, data.data(), static_cast<int32_t>(length));
        EXPECT_NE(data, original);
        target_cipher(&session_, data.data(), static_cast<int32_t>(length));
        EXPECT_EQ(data, original);
    }
}

TEST_F(TargetCipher, KeyBytesPastSixteenDoNotMatter) {
    Bytes first = test_bytes::from_text("script_filename=client.pkg");
    Bytes second = first;
    target_cipher(&session_, first.data(), static_cast<int32_t>(first.size()));
    std::memset(internal_.target_key + 16, 0, sizeof internal_.target_key - 16);
    target_cipher(&session_, second.data(), static_cast<int32_t>(second.size()));
    EXPECT_EQ(first, second);
}

}  // namespace
