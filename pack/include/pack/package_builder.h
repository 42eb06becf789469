// Builds package files the way the session server does: a header text whose 128-byte blocks go
// through the private-key operation, followed by the RC4-encrypted precompiled script.
#ifndef CORVANE_TOOLS_PACK_PACKAGE_BUILDER_H
#define CORVANE_TOOLS_PACK_PACKAGE_BUILDER_H

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "pack/hex_text.h"
#include "pack/signing_key.h"
#include "package/package_checksum.h"

namespace pack {

inline constexpr size_t kRc4KeySize = 16;
using Rc4Key = std::array<uint8_t, kRc4KeySize>;
using Salt = std::array<uint8_t, kChecksumSaltSize>;

struct PackageFields {
    int32_t id = 0;
    int32_t timestamp = 0;
    int32_t expiration = 0;  // 0: never expires
    int32_t is_debug = 0;
};

// "<package id=.. timestamp=.. expiration=.. is_debug=.. content_length=.. checksum=.. rc4key=..>"
std::string header_text(const PackageFields& fields, int32_t content_length, std::string_view checksum,
                        const Rc4Key& rc4key);

// Each 128-byte block through the private-key operation; plain_blocks holds whole blocks.
bool sign_blocks(const Bytes& plain_blocks, const SigningKey& key, Bytes* blocks, std::string* error);

// The text cut into 128-byte blocks, the last padded with zero bytes (so at least one zero
// follows the text), each put through the private-key operation. False when a block is not
// below the modulus, which a text beginning with ASCII never is with a full 1024-bit modulus.
bool sign_header(std::string_view text, const SigningKey& key, Bytes* blocks, std::string* error);

// The file: the header length (32-bit little-endian), the header blocks and the payload as given.
Bytes package_file(const Bytes& header_blocks, const Bytes& payload);

Bytes rc4_encrypted(const Bytes& payload, const Rc4Key& rc4key);

// A complete package of the chunk.
bool build_package(const Bytes& chunk, const PackageFields& fields, const SigningKey& key, const Salt& salt,
                   const Rc4Key& rc4key, Bytes* package, std::string* error);

// A fresh key from the system's random source.
Rc4Key random_rc4_key();

}  // namespace pack

#endif
