#include "crypto/rc4.h"

#include <gtest/gtest.h>

#include <cstring>

#include "crypto/test_bytes.h"

namespace {

using test_bytes::Bytes;

Bytes key_stream(const Bytes& key, size_t length) {
    Rc4State state;
    EXPECT_TRUE(rc4_setup(&state, key.data(), static_cast<int32_t>(key.size())));
    Bytes stream(length, 0);
    rc4_crypt(&state, stream.data(), static_cast<int32_t>(length));
    return stream;
}

struct Rc4Vector {
    const char* key;
    size_t offset;
    const char* stream;  // 16 key-stream bytes from offset
};

// From RFC 6229: the keys 01 02 03 ... of 40 to 256 bits and one of its other keys.
constexpr Rc4Vector kRfc6229[] = {
    {"0102030405", 0x0000, "b2396305f03dc027ccc3524a0a1118a8"},
    {"0102030405", 0x0010, "6982944f18fc82d589c403a47a0d0919"},
    {"0102030405", 0x00f0, "28cb1132c96ce286421dcaadb8b69eae"},
    {"0102030405", 0x0100, "1cfcf62b03eddb641d77dfcf7f8d8c93"},
    {"0102030405", 0x03f0, "45129048e6a0ed0b56b490338f078da5"},
    {"0102030405", 0x0ff0, "068326a2118416d21f9d04b2cd1ca050"},
    {"0102030405", 0x1000, "ff25b58995996707e51fbdf08b34d875"},
    {"01020304050607", 0x0000, "293f02d47f37c9b633f2af5285feb46b"},
    {"01020304050607", 0x0100, "d0fdb583073ce85ab83917740ec011d5"},
    {"01020304050607", 0x1000, "e74b0b9731227fd37c0ec08a47ddd8b8"},
    {"0102030405060708", 0x0000, "97ab8a1bf0afb96132f2f67258da15a8"},
    {"0102030405060708", 0x01f0, "73239f1db7f41d80b643c0c52518ec63"},
    {"0102030405060708", 0x1000, "3fb46e2c8f0f068edce8cdcd7dfc5862"},
    {"0102030405060708090a", 0x0000, "ede3b04643e586cc907dc21851709902"},
    {"0102030405060708090a", 0x0400, "f449031de312814ec6f319291f4a0516"},
    {"0102030405060708090a0b0c0d0e0f10", 0x0000, "9ac7cc9a609d1ef7b2932899cde41b97"},
    {"0102030405060708090a0b0c0d0e0f10", 0x0010, "5248c4959014126a6e8a84f11d1a9e1c"},
    {"0102030405060708090a0b0c0d0e0f10", 0x05f0, "b40110c4190b5622a96116b0017ed297"},
    {"0102030405060708090a0b0c0d0e0f10", 0x0ff0, "ff38265c1642c1abe8d3c2fe5e572bf8"},
    {"0102030405060708090a0b0c0d0e0f101112131415161718", 0x0000, "0595e57fe5f0bb3c706edac8a4b2db11"},
    {"0102030405060708090a0b0c0d0e0f101112131415161718", 0x0bf0, "6866397e95c140534f94263421006e40"},
    {"0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20", 0x0000,
     "eaa6bd25880bf93d3f5d1e4ca2611d91"},
    {"0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20", 0x0c00,
     "625a1ab00ee39a5327346bddb01a9c18"},
    {"833222772a", 0x0000, "80ad97bdc973df8a2e879e92a497efda"},
    {"833222772a", 0x1000, "bf42c3018c2f7c66bfde524975768115"},
};

TEST(Rc4, Rfc6229KeyStreams) {
    for (const auto& vector : kRfc6229) {
        const Bytes stream = key_stream(test_bytes::from_hex(vector.key), vector.offset + 16);
        EXPECT_EQ(test_bytes::to_hex(stream.data() + vector.offset, 16), vector.stream)
            << "key " << vector.key << " offset " << vector.offset;
    }
}

TEST(Rc4, SetupKeysTheStateAsPublished) {
    const Bytes key = test_bytes::from_hex("0102030405");
    Rc4State state;
    ASSERT_TRUE(rc4_setup(&state, key.data(), 5));
    EXPECT_EQ(state.ready, 1);
    EXPECT_EQ(state.i, 0);
    EXPECT_EQ(state.j, 0);
    EXPECT_EQ(state.next_byte, &rc4_next_byte);
    EXPECT_EQ(state.next_word, &rc4_next_word);
    for (int n = 0; n < 256; ++n) {
        EXPECT_EQ(state.K[n], key[n % 5]);
    }
}

TEST(Rc4, AllKeyStreamRoutesDrawFromOneStream) {
    const Bytes key = test_bytes::from_hex("0102030405");
    const Bytes expected = key_stream(key, 64);

    // crypt in odd pieces, the byte member, the word member (high byte first), then crypt again.
    Rc4State state;
    rc4_setup(&state, key.data(), 5);
    Bytes drawn(64, 0);
    rc4_crypt(&state, drawn.data(), 7);
    rc4_crypt(&state, drawn.data() + 7, 13);
    for (size_t n = 20; n < 30; ++n) {
        drawn[n] = state.next_byte(&state);
    }
    for (size_t n = 30; n < 50; n += 2) {
        const uint16_t word = state.next_word(&state);
        drawn[n] = static_cast<uint8_t>(word >> 8);
        drawn[n + 1] = static_cast<uint8_t>(word & 0xff);
    }
    rc4_crypt(&state, drawn.data() + 50, 14);
    EXPECT_EQ(test_bytes::to_hex(drawn), test_bytes::to_hex(expected));
}

TEST(Rc4, ScratchHoldsTheIndexOfTheLastOutputByte) {
    const Bytes key = test_bytes::from_hex("0102030405");
    Rc4State by_byte;
    Rc4State by_crypt;
    rc4_setup(&by_byte, key.data(), 5);
    rc4_setup(&by_crypt, key.data(), 5);
    uint8_t buffer[5] = {};
    for (uint8_t& b : buffer) {
        b = rc4_next_byte(&by_byte);
    }
    rc4_crypt(&by_crypt, buffer, 5);
    EXPECT_EQ(by_crypt.scratch, by_byte.scratch);
    EXPECT_EQ(by_crypt.i, by_byte.i);
    EXPECT_EQ(by_crypt.j, by_byte.j);
    EXPECT_EQ(std::memcmp(by_crypt.S, by_byte.S, 256), 0);
    EXPECT_EQ(by_byte.S[by_byte.scratch], 0xf0);  // the fifth byte of the RFC 6229 stream
}

TEST(Rc4, KeyBytesPast256AddNothing) {
    Bytes key = test_bytes::random_bytes(256, 7);
    const Bytes expected = key_stream(key, 32);
    key.resize(300, 0xaa);
    EXPECT_EQ(key_stream(key, 32), expected);
}

TEST(Rc4, EmptyKeyLeavesTheStateUnkeyedAndHarmless) {
    for (int32_t length : {0, -1}) {
        Rc4State state;
        std::memset(&state, 0x5a, sizeof state);
        const uint8_t key = 1;
        EXPECT_FALSE(rc4_setup(&state, &key, length));
        EXPECT_EQ(state.ready, 0);
        ASSERT_EQ(state.next_byte, &rc4_next_byte);
        ASSERT_EQ(state.next_word, &rc4_next_word);

        Bytes data = test_bytes::from_text("plain text");
        const Bytes original = data;
        rc4_crypt(&state, data.data(), static_cast<int32_t>(data.size()));
        EXPECT_EQ(data, original);
        EXPECT_EQ(state.next_byte(&state), 0);
        EXPECT_EQ(state.next_word(&state), 0);
        EXPECT_EQ(state.i, 0);
        EXPECT_EQ(state.j, 0);
    }
}

TEST(Rc4, CryptIgnoresLengthsOfZeroAndLess) {
    const Bytes key = test_bytes::from_hex("0102030405");
    Rc4State state;
    rc4_setup(&state, key.data(), 5);
    uint8_t byte = 0;
    rc4_crypt(&state, &byte, 0);
    rc4_crypt(&state, &byte, -3);
    EXPECT_EQ(byte, 0);
    EXPECT_EQ(state.i, 0);
    EXPECT_EQ(rc4_next_byte(&state), 0xb2);  // the stream has not moved
}

}  // namespace
