#include "byte_range.h"

#include <limits>

#include "query_text.h"

namespace server {

std::optional<ByteRange> parse_byte_range(std::string_view field) {
    constexpr std::string_view kUnit = "bytes=";
    if (field.substr(0, kUnit.size()) != kUnit) return std::nullopt;
    const std::string_view ranges = field.substr(kUnit.size());
    const size_t dash = ranges.find('-');
    if (dash == std::string_view::npos || dash == 0) return std::nullopt;
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    const auto first = parse_digits(ranges.substr(0, dash), kMax);
    if (!first) return std::nullopt;
    ByteRange range{*first, std::nullopt};
    if (dash + 1 < ranges.size()) {
        range.last = parse_digits(ranges.substr(dash + 1), kMax);
        if (!range.last || *range.last < range.first) return std::nullopt;
    }
    return range;
}

}  // namespace server
