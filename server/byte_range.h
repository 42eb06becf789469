// The Range field of a content request: "bytes=<first>-" or "bytes=<first>-<last>".
#ifndef CORVANE_SERVER_BYTE_RANGE_H
#define CORVANE_SERVER_BYTE_RANGE_H

#include <cstdint>
#include <optional>
#include <string_view>

namespace server {

struct ByteRange {
    int64_t first = 0;
    std::optional<int64_t> last;  // inclusive; open when absent
};

// Nothing for any other form (several ranges, suffix ranges, a last before the first): such a
// request is answered whole.
std::optional<ByteRange> parse_byte_range(std::string_view field);

}  // namespace server

#endif
