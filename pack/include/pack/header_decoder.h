// Opens the header of a package file with a public key, for inspecting packages.
#ifndef CORVANE_TOOLS_PACK_HEADER_DECODER_H
#define CORVANE_TOOLS_PACK_HEADER_DECODER_H

#include <string>

#include "pack/hex_text.h"

namespace pack {

struct DecodedHeader {
    int32_t header_length = 0;
    std::string text;              // up to the first zero byte of the opened blocks
    bool text_terminated = false;  // whether a zero byte ended it within the header
    int32_t refused_blocks = 0;    // blocks not below the modulus, left as they were
    size_t payload_bytes = 0;      // bytes the file holds after the header
};

// False with a reason when the file does not begin with a header length that names whole
// blocks within the file (too short, not whole blocks, beyond the file: one reason each).
bool decode_header(const Bytes& file, const Bytes& modulus, const Bytes& exponent, DecodedHeader* header,
                   std::string* error);

}  // namespace pack

#endif
