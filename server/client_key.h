// The client key: 16 random bytes per user, kept as hexadecimal digits, and the signed block the
// handshake carries so that the client recovers them with its built-in public key.
#ifndef CORVANE_SERVER_CLIENT_KEY_H
#define CORVANE_SERVER_CLIENT_KEY_H

#include <string>
#include <string_view>

#include "pack/signing_key.h"

namespace server {

// 32 lowercase hexadecimal digits from a cryptographic generator: client keys, session ids.
// Throws when the generator cannot be seeded.
std::string random_hex_digits();

// The ClientKey value of the handshake: Base64 of the key's digits, zero-padded to one block and
// put through the private-key operation. Empty when the block cannot be made (a key whose
// modulus is not 1024 bits, or a block whose first byte would be zero, which the client reads as
// no key at all: the caller then draws another key).
std::string client_key_block(std::string_view key_hex, const pack::SigningKey& key);

}  // namespace server

#endif
