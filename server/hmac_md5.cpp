#include "hmac_md5.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "crypto/md5.h"
#include "pack/hex_text.h"

namespace server {
namespace {

constexpr size_t kBlock = 64;
using Digest = std::array<uint8_t, kMd5DigestSize>;

Digest md5_of(const uint8_t* pad, std::string_view message) {
    Md5Context context;
    MD5Init(&context);
    MD5Update(&context, pad, static_cast<int32_t>(kBlock));
    MD5Update(&context, message.data(), static_cast<int32_t>(message.size()));
    Digest digest;
    MD5Final(digest.data(), &context);
    return digest;
}

}  // namespace

std::string hmac_md5_hex(std::string_view key, std::string_view message) {
    std::array<uint8_t, kBlock> key_block{};
    if (key.size() > kBlock) {
        Md5Context context;
        MD5Init(&context);
        MD5Update(&context, key.data(), static_cast<int32_t>(key.size()));
        MD5Final(key_block.data(), &context);
    } else {
        std::copy(key.begin(), key.end(), key_block.begin());
    }
    std::array<uint8_t, kBlock> inner_pad;
    std::array<uint8_t, kBlock> outer_pad;
    for (size_t i = 0; i < kBlock; ++i) {
        inner_pad[i] = key_block[i] ^ 0x36;
        outer_pad[i] = key_block[i] ^ 0x5c;
    }
    const Digest inner = md5_of(inner_pad.data(), message);
    const Digest outer =
        md5_of(outer_pad.data(),
               std::string_view(reinterpret_cast<const char*>(inner.data()), inner.size()));
    return pack::to_hex(outer.data(), outer.size());
}

bool same_text(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned difference = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        difference |= static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]);
    }
    return difference == 0;
}

}  // namespace server
