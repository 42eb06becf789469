// Hexadecimal texts of keys, salts and RC4 keys as the tool reads and writes them.
#ifndef CORVANE_TOOLS_PACK_HEX_TEXT_H
#define CORVANE_TOOLS_PACK_HEX_TEXT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pack {

using Bytes = std::vector<uint8_t>;

// Exactly 2 * byte_count hexadecimal digits of either case, surrounding white space ignored;
// false for anything else.
bool parse_hex(std::string_view text, size_t byte_count, Bytes* out);
// Lowercase, two digits per byte.
std::string to_hex(const uint8_t* bytes, size_t count);

}  // namespace pack

#endif
