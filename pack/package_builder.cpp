#include "pack/package_builder.h"

#include <algorithm>
#include <random>

#include "crypto/rc4.h"
#include "pack/raw_rsa.h"

namespace pack {

std::string header_text(const PackageFields& fields, int32_t content_length, std::string_view checksum,
                        const Rc4Key& rc4key) {
    // The RC4 key comes last: a header block changed on the way leaves it incomplete, and the
    // check refuses any RC4 key that is not exactly 32 digits.
    return "<package id=" + std::to_string(fields.id) + " timestamp=" + std::to_string(fields.timestamp) +
           " expiration=" + std::to_string(fields.expiration) +
           " is_debug=" + std::to_string(fields.is_debug) +
           " content_length=" + std::to_string(content_length) + " checksum=" + std::string(checksum) +
           " rc4key=" + to_hex(rc4key.data(), rc4key.size()) + ">";
}

bool sign_blocks(const Bytes& plain_blocks, const SigningKey& key, Bytes* blocks, std::string* error) {
    if (plain_blocks.size() % kBlockSize != 0) {
        *error = "the header is not made of whole blocks";
        return false;
    }
    Bytes signed_blocks = plain_blocks;
    for (size_t offset = 0; offset < signed_blocks.size(); offset += kBlockSize) {
        uint8_t* const block = signed_blocks.data() + offset;
        if (!rsa_raw_block(block, key.private_exponent, key.modulus, block)) {
            *error = "header block " + std::to_string(offset / kBlockSize) + " is not below the modulus";
            return false;
        }
    }
    *blocks = std::move(signed_blocks);
    return true;
}

bool sign_header(std::string_view text, const SigningKey& key, Bytes* blocks, std::string* error) {
    Bytes plain((text.size() / kBlockSize + 1) * kBlockSize, 0);
    std::copy(text.begin(), text.end(), plain.begin());
    return sign_blocks(plain, key, blocks, error);
}

Bytes package_file(const Bytes& header_blocks, const Bytes& payload) {
    const uint32_t length = static_cast<uint32_t>(header_blocks.size());
    Bytes file;
    file.reserve(4 + header_blocks.size() + payload.size());
    for (int shift = 0; shift < 32; shift += 8) {
        file.push_back(static_cast<uint8_t>(length >> shift));
    }
    file.insert(file.end(), header_blocks.begin(), header_blocks.end());
    file.insert(file.end(), payload.begin(), payload.end());
    return file;
}

Bytes rc4_encrypted(const Bytes& payload, const Rc4Key& rc4key) {
    Bytes encrypted = payload;
    Rc4State state;
    rc4_setup(&state, rc4key.data(), static_cast<int32_t>(rc4key.size()));
    rc4_crypt(&state, encrypted.data(), static_cast<int32_t>(encrypted.size()));
    return encrypted;
}

bool build_package(const Bytes& chunk, const PackageFields& fields, const SigningKey& key, const Salt& salt,
                   const Rc4Key& rc4key, Bytes* package, std::string* error) {
    if (chunk.size() > static_cast<size_t>(INT32_MAX) - 1) {
        *error = "the script is too large for a package";
        return false;
    }
    const int32_t length = static_cast<int32_t>(chunk.size());
    char checksum[kChecksumTextSize];
    package_checksum_salted(chunk.data(), length, salt.data(), checksum);
    Bytes header;
    if (!sign_header(header_text(fields, length, checksum, rc4key), key, &header, error)) {
        return false;
    }
    *package = package_file(header, rc4_encrypted(chunk, rc4key));
    return true;
}

Rc4Key random_rc4_key() {
    std::random_device source;
    Rc4Key key;
    for (uint8_t& byte : key) {
        byte = static_cast<uint8_t>(source());
    }
    return key;
}

}  // namespace pack
