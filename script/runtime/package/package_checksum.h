// The package checksum: MD5 over the payload followed by the salt text, as lowercase hex.
#ifndef CORVANE_SCRIPT_PACKAGE_PACKAGE_CHECKSUM_H
#define CORVANE_SCRIPT_PACKAGE_PACKAGE_CHECKSUM_H

#include <cstdint>

inline constexpr int32_t kChecksumSaltSize = 37;
// 32 hexadecimal digits and a terminating zero.
inline constexpr int32_t kChecksumTextSize = 33;

// With the salt built into the library.
void package_checksum(const void* bytes, int32_t length, char out[kChecksumTextSize]);
// With the salt given, for the tools that build packages for a server of another salt.
void package_checksum_salted(const void* bytes, int32_t length, const uint8_t salt[kChecksumSaltSize],
                             char out[kChecksumTextSize]);

#endif
