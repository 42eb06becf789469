// Base64 with the standard alphabet and padding, no line breaks.
#ifndef CORVANE_CRYPTO_BASE64_H
#define CORVANE_CRYPTO_BASE64_H

#include <cstdint>

// Characters base64_encode writes for length input bytes, without the terminating zero.
constexpr int32_t base64_encoded_length(int32_t length) { return length <= 0 ? 0 : (length + 2) / 3 * 4; }

// Most bytes base64_decode writes for a text of text_length characters.
constexpr int32_t base64_decoded_bound(int32_t text_length) {
    return text_length <= 0 ? 0 : (text_length + 3) / 4 * 3;
}

// Writes the text and a terminating zero byte into out, which must hold
// base64_encoded_length(length) + 1 bytes. Returns the text length.
int32_t base64_encode(const void* bytes, int32_t length, char* out);

// Decodes a zero-terminated text into out, which must hold base64_decoded_bound(strlen(text))
// bytes; nothing is terminated. Characters outside the alphabet count as "A" (value 0); a "=" in
// the third or fourth place of a group ends that group early, and decoding goes on with the next.
// A short last group ends where the text does: one or two characters give one byte, three give
// two. Returns the number of bytes written.
int32_t base64_decode(const char* text, uint8_t* out);

#endif
