// The private key that packages are signed with, read from its PEM file.
#ifndef CORVANE_TOOLS_PACK_SIGNING_KEY_H
#define CORVANE_TOOLS_PACK_SIGNING_KEY_H

#include <string>
#include <string_view>

#include "pack/hex_text.h"

namespace pack {

// Big-endian numbers without leading zero bytes.
struct SigningKey {
    Bytes modulus;
    Bytes public_exponent;
    Bytes private_exponent;
};

// Reads an unencrypted RSA private key in PEM form ("PRIVATE KEY" or "RSA PRIVATE KEY"); only
// 1024-bit keys sign packages. False with a reason in error otherwise.
bool read_signing_key_pem(std::string_view pem, SigningKey* key, std::string* error);

}  // namespace pack

#endif
