#include "client_key.h"

#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <stdexcept>

#include "crypto/base64.h"
#include "pack/hex_text.h"
#include "pack/raw_rsa.h"

namespace server {

std::string random_hex_digits() {
    // OpenSSL's private generator: a DRBG per thread, seeded from the system once and reseeded on
    // its own, so that a handshake costs no system call and no lock shared with other threads
    // (the system's source read per byte was most of a handshake's time).
    std::array<uint8_t, 16> bytes;
    if (RAND_priv_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        throw std::runtime_error("the random generator is not seeded");
    }
    return pack::to_hex(bytes.data(), bytes.size());
}

std::string client_key_block(std::string_view key_hex, const pack::SigningKey& key) {
    std::array<uint8_t, pack::kBlockSize> block{};
    if (key_hex.empty() || key_hex.size() >= block.size()) return {};
    std::copy(key_hex.begin(), key_hex.end(), block.begin());
    if (!pack::rsa_raw_block(block.data(), key.private_exponent, key.modulus, block.data()) ||
        block[0] == 0) {
        return {};
    }
    std::string text(static_cast<size_t>(base64_encoded_length(static_cast<int32_t>(block.size()))) + 1,
                     '\0');
    text.resize(
        static_cast<size_t>(base64_encode(block.data(), static_cast<int32_t>(block.size()), text.data())));
    return text;
}

}  // namespace server
