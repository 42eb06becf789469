#include "client_key.h"

#include <algorithm>
#include <array>
#include <random>

#include "crypto/base64.h"
#include "hex_text.h"
#include "raw_rsa.h"

namespace server {

std::string random_hex_digits() {
    std::random_device source;
    std::array<uint8_t, 16> bytes;
    for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(source());
    return pack::to_hex(bytes.data(), bytes.size());
}

std::string client_key_block(std::string_view key_hex, const pack::SigningKey& key) {
    std::array<uint8_t, pack::kBlockSize> block{};
    if (key_hex.empty() || key_hex.size() >= block.size()) return {};
    std::copy(key_hex.begin(), key_hex.end(), block.begin());
    if (!pack::rsa_raw_block(block.data(), key.private_exponent, key.modulus, block.data()) || block[0] == 0) {
        return {};
    }
    std::string text(static_cast<size_t>(base64_encoded_length(static_cast<int32_t>(block.size()))) + 1, '\0');
    text.resize(static_cast<size_t>(base64_encode(block.data(), static_cast<int32_t>(block.size()), text.data())));
    return text;
}

}  // namespace server
