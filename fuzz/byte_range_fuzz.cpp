// The Range reader on any text, against the two forms it takes spelled out digit by digit: it
// reads exactly those, with the numbers they spell, and nothing else.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "byte_range.h"
#include "fuzz_check.h"

namespace {

// Digits only, and a value that fits; nothing for anything else.
std::optional<int64_t> digits_value(std::string_view text) {
    if (text.empty()) return std::nullopt;
    int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const int digit = c - '0';
        if (value > (INT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::optional<server::ByteRange> expected_range(std::string_view field) {
    constexpr std::string_view kUnit = "bytes=";
    if (field.substr(0, kUnit.size()) != kUnit) return std::nullopt;
    field.remove_prefix(kUnit.size());
    const size_t dash = field.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const auto first = digits_value(field.substr(0, dash));
    if (!first) return std::nullopt;
    const std::string_view last_text = field.substr(dash + 1);
    if (last_text.empty()) return server::ByteRange{*first, std::nullopt};
    const auto last = digits_value(last_text);
    if (!last || *last < *first) return std::nullopt;
    return server::ByteRange{*first, last};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string field(reinterpret_cast<const char*>(data), size);
    const auto range = server::parse_byte_range(field);
    const auto expected = expected_range(field);
    FUZZ_CHECK(range.has_value() == expected.has_value());
    if (range) {
        FUZZ_CHECK(range->first == expected->first);
        FUZZ_CHECK(range->last == expected->last);
    }
    return 0;
}
