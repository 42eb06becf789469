#include "package/package_checksum.h"

#include <cstdio>

#include "corvane/build_settings.h"
#include "crypto/md5.h"

namespace {

constexpr uint8_t kBuiltInSalt[] = {CORVANE_CHECKSUM_SALT_BYTES};
static_assert(sizeof kBuiltInSalt == kChecksumSaltSize, "the checksum salt is 37 bytes");

}  // namespace

void package_checksum(const void* bytes, int32_t length, char out[kChecksumTextSize]) {
    package_checksum_salted(bytes, length, kBuiltInSalt, out);
}

void package_checksum_salted(const void* bytes, int32_t length, const uint8_t salt[kChecksumSaltSize],
                             char out[kChecksumTextSize]) {
    Md5Context context;
    MD5Init(&context);
    MD5Update(&context, bytes, length);
    MD5Update(&context, salt, kChecksumSaltSize);
    uint8_t digest[kMd5DigestSize];
    MD5Final(digest, &context);
    for (int32_t i = 0; i < kMd5DigestSize; ++i) {
        std::snprintf(out + 2 * i, 3, "%02x", digest[i]);
    }
}
