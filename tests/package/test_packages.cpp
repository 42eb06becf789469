#include "test_packages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "corvane/build_settings.h"
#include "pack/raw_rsa.h"
#include "test_signing_key.h"

namespace test_packages {

const std::optional<pack::SigningKey>& signing_key() {
    static const std::optional<pack::SigningKey> key = []() -> std::optional<pack::SigningKey> {
        if (!kTestSigningKeyMatchesBuild) {
            return std::nullopt;
        }
        pack::SigningKey read;
        std::string error;
        if (!pack::read_signing_key_pem(kTestSigningKeyPem, &read, &error)) {
            ADD_FAILURE() << "the development key does not read: " << error;
            return std::nullopt;
        }
        return read;
    }();
    return key;
}

const pack::Salt& built_in_salt() {
    static const pack::Salt salt = {CORVANE_CHECKSUM_SALT_BYTES};
    return salt;
}

Bytes sample_payload(size_t size) {
    Bytes payload(size);
    for (size_t i = 0; i < size; ++i) {
        payload[i] = static_cast<uint8_t>(i * 131 + 7);
    }
    return payload;
}

std::string checksum_of(const Bytes& payload) {
    char checksum[kChecksumTextSize];
    package_checksum(payload.data(), static_cast<int32_t>(payload.size()), checksum);
    return checksum;
}

Bytes standard_package(const pack::PackageFields& fields, const Bytes& payload) {
    Bytes package;
    std::string error;
    EXPECT_TRUE(
        pack::build_package(payload, fields, *signing_key(), built_in_salt(), kRc4Key, &package, &error))
        << error;
    return package;
}

Bytes package_with_header(const std::string& text, const Bytes& payload) {
    Bytes header;
    std::string error;
    EXPECT_TRUE(pack::sign_header(text, *signing_key(), &header, &error)) << error;
    return pack::package_file(header, pack::rc4_encrypted(payload, kRc4Key));
}

Bytes package_with_blocks(const Bytes& plain_blocks, const Bytes& payload) {
    Bytes header;
    std::string error;
    EXPECT_TRUE(pack::sign_blocks(plain_blocks, *signing_key(), &header, &error)) << error;
    return pack::package_file(header, pack::rc4_encrypted(payload, kRc4Key));
}

Bytes forged_package(const Bytes& payload) {
    const std::string tag = "<p content_length=" + std::to_string(payload.size()) +
                            " checksum=" + checksum_of(payload) + " rc4key=" + kRc4KeyText + ">";
    Bytes block(pack::kBlockSize, 0);
    block[0] = 0xff;
    EXPECT_LT(tag.size(), block.size() - 1) << "the tag must fit one block with its end";
    std::copy(tag.begin(), tag.begin() + static_cast<long>(std::min(tag.size(), block.size() - 2)),
              block.begin() + 1);
    const uint8_t modulus[] = {CORVANE_RSA_MODULUS_BYTES};
    EXPECT_FALSE(
        std::lexicographical_compare(block.begin(), block.end(), std::begin(modulus), std::end(modulus)))
        << "the forged block must not be below the modulus";
    return pack::package_file(block, pack::rc4_encrypted(payload, kRc4Key));
}

}  // namespace test_packages
