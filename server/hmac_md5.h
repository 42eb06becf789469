// HMAC-MD5 (RFC 2104), the signature of impression uploads.
#ifndef CORVANE_SERVER_HMAC_MD5_H
#define CORVANE_SERVER_HMAC_MD5_H

#include <string>
#include <string_view>

namespace server {

// 32 lowercase hexadecimal digits.
std::string hmac_md5_hex(std::string_view key, std::string_view message);

// Compares two texts in time that depends on their length only, so that a forger learns nothing
// from how long a refusal takes.
bool same_text(std::string_view a, std::string_view b);

}  // namespace server

#endif
