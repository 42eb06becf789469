// The attributes of an opened package header, checked for what every package must carry.
#ifndef CORVANE_SCRIPT_PACKAGE_PACKAGE_HEADER_H
#define CORVANE_SCRIPT_PACKAGE_PACKAGE_HEADER_H

#include <cstdint>

struct HeaderFields {
    int32_t id = 0;
    int32_t timestamp = 0;
    int32_t content_length = 0;
    int32_t is_debug = 0;
    int32_t expiration = 0;
    const char* checksum = nullptr;  // points into the header text
    const char* rc4key = nullptr;    // points into the header text
};

// Parses the header text (length bytes, cut in place). False when it breaks the format: no zero
// byte within length, no tag, an unclosed quote, no checksum, an rc4key that is not 32
// hexadecimal digits, or a negative content_length.
bool read_header_fields(char* text, int32_t length, HeaderFields* fields);

#endif
