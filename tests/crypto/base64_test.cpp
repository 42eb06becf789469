#include "crypto/base64.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "crypto/test_bytes.h"

namespace {

using test_bytes::Bytes;

std::string encode(const std::string& data) {
    std::string out(base64_encoded_length(static_cast<int32_t>(data.size())) + 1, '#');
    const int32_t length = base64_encode(data.data(), static_cast<int32_t>(data.size()), out.data());
    EXPECT_EQ(out[length], '\0');
    return out.substr(0, length);
}

// Decodes into a buffer with a guard byte after the bound, so an overrun shows.
std::string decode(const std::string& text) {
    const int32_t bound = base64_decoded_bound(static_cast<int32_t>(text.size()));
    Bytes out(bound + 1, 0xee);
    const int32_t length = base64_decode(text.c_str(), out.data());
    EXPECT_LE(length, bound) << text;
    EXPECT_EQ(out[bound], 0xee) << text;
    return std::string(out.begin(), out.begin() + length);
}

struct Base64Case {
    const char* data;
    const char* text;
};

// RFC 4648, section 10.
constexpr Base64Case kRfc4648[] = {
    {"", ""},
    {"f", "Zg=="},
    {"fo", "Zm8="},
    {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="},
    {"fooba", "Zm9vYmE="},
    {"foobar", "Zm9vYmFy"},
};

TEST(Base64, Rfc4648VectorsBothWays) {
    for (const auto& c : kRfc4648) {
        EXPECT_EQ(encode(c.data), c.text);
        EXPECT_EQ(decode(c.text), c.data) << c.text;
    }
}

TEST(Base64, EncodeOfNothingWritesOnlyTheZeroByte) {
    for (int32_t length : {0, -4}) {
        char out[4] = {'#', '#', '#', '#'};
        EXPECT_EQ(base64_encode("abc", length, out), 0);
        EXPECT_EQ(out[0], '\0');
        EXPECT_EQ(out[1], '#');
    }
}

TEST(Base64, EncodeUsesTheWholeAlphabet) {
    Bytes all(256);
    for (int n = 0; n < 256; ++n) {
        all[n] = static_cast<uint8_t>(n);
    }
    const std::string text = encode(std::string(all.begin(), all.end()));
    EXPECT_EQ(text.substr(0, 12), "AAECAwQFBgcI");
    EXPECT_EQ(text.substr(text.size() - 8), "/P3+/w==");
    EXPECT_EQ(decode(text), std::string(all.begin(), all.end()));
}

struct DecodeCase {
    const char* text;
    const char* bytes_hex;
};

constexpr DecodeCase kDecodeCases[] = {
    // Pads: two end the group after one byte, one after two; none gives three.
    {"QQ==", "41"},
    {"QUI=", "4142"},
    {"QUJD", "414243"},
    // Decoding goes on after a padded group.
    {"QQ==QUJD", "41414243"},
    {"QUI=QQ==", "414241"},
    {"QUJDQUJDQUJDQQ==QUJDQUJDQUJD", "41424341424341424341414243414243414243"},
    // A pad in the first or second place is the value 0, as is every non-alphabet character.
    {"=QUJ", "010509"},
    {"Q=JD", "400243"},
    {"!!!!", "000000"},
    {"QU*D", "414003"},
    // Only the low seven bits of a character count: 0xD1 reads as "Q".
    {"\xd1\xd5\xca\xc4", "414243"},
    // A short last group ends where the text does.
    {"Q", "40"},
    {"QU", "41"},
    {"QUJ", "4142"},
    {"QUJDQQ", "41424341"},
    {"QUJDQUI", "4142434142"},
    {"QU=", "41"},
};

TEST(Base64, DecodeCases) {
    for (const auto& c : kDecodeCases) {
        const std::string decoded = decode(c.text);
        EXPECT_EQ(test_bytes::to_hex(reinterpret_cast<const uint8_t*>(decoded.data()), decoded.size()),
                  c.bytes_hex)
            << c.text;
    }
}

TEST(Base64, DecodeStopsAtTheTerminatingZero) {
    const char text[] = "QUJD\0QUJD";
    uint8_t out[6] = {};
    EXPECT_EQ(base64_decode(text, out), 3);
    EXPECT_EQ(out[3], 0);
}

TEST(Base64, RoundTripOverManyLengths) {
    for (size_t length = 0; length < 200; ++length) {
        const Bytes data = test_bytes::random_bytes(length, static_cast<uint32_t>(length));
        const std::string text = encode(std::string(data.begin(), data.end()));
        EXPECT_EQ(text.size(), (length + 2) / 3 * 4);
        EXPECT_EQ(decode(text), std::string(data.begin(), data.end())) << length;
    }
}

}  // namespace
