// The RSA operation on one 128-byte block with any key, private or public: what the session
// server applies to package headers, and its inverse for inspecting packages of other keys.
#ifndef CORVANE_TOOLS_PACK_RAW_RSA_H
#define CORVANE_TOOLS_PACK_RAW_RSA_H

#include <cstdint>

#include "pack/hex_text.h"

namespace pack {

inline constexpr size_t kBlockSize = 128;

// out = in ^ exponent mod modulus, all big-endian, out zero-padded to kBlockSize bytes. False
// when in is not below the modulus or the modulus is wider than a block. in and out may be one
// buffer.
bool rsa_raw_block(const uint8_t* in, const Bytes& exponent, const Bytes& modulus, uint8_t* out);

}  // namespace pack

#endif
