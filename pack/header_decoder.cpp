#include "pack/header_decoder.h"

#include <algorithm>

#include "pack/raw_rsa.h"

namespace pack {

bool decode_header(const Bytes& file, const Bytes& modulus, const Bytes& exponent, DecodedHeader* header,
                   std::string* error) {
    if (file.size() < 4) {
        *error = "the file is too short for a package (" + std::to_string(file.size()) + " bytes)";
        return false;
    }
    const uint32_t raw =
        uint32_t{file[0]} | uint32_t{file[1]} << 8 | uint32_t{file[2]} << 16 | uint32_t{file[3]} << 24;
    const int32_t length = static_cast<int32_t>(raw);
    const std::string named = "the header length " + std::to_string(length);
    if (length <= 0 || length % static_cast<int32_t>(kBlockSize) != 0) {
        *error = named + " is not a whole number of " + std::to_string(kBlockSize) + "-byte blocks";
        return false;
    }
    if (static_cast<size_t>(length) > file.size() - 4) {
        *error = named + " goes beyond the file's " + std::to_string(file.size()) + " bytes";
        return false;
    }
    DecodedHeader decoded;
    decoded.header_length = length;
    decoded.payload_bytes = file.size() - 4 - static_cast<size_t>(length);
    Bytes blocks(file.begin() + 4, file.begin() + 4 + length);
    for (size_t offset = 0; offset < blocks.size(); offset += kBlockSize) {
        if (!rsa_raw_block(blocks.data() + offset, exponent, modulus, blocks.data() + offset)) {
            ++decoded.refused_blocks;
        }
    }
    const auto end = std::find(blocks.begin(), blocks.end(), uint8_t{0});
    decoded.text_terminated = end != blocks.end();
    decoded.text.assign(blocks.begin(), end);
    *header = std::move(decoded);
    return true;
}

}  // namespace pack
