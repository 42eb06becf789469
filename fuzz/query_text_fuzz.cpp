// The request target and decimal readers on any text. A target read is never longer than the
// text, and written out again with the server's own escaping it reads back the same; a decimal
// read is within its bounds and is the number the digits spell.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "query_text.h"

namespace {

void check_target(const std::string& text) {
    const auto target = server::parse_target(text);
    if (!target) return;
    size_t decoded = target->path.size();
    std::string again = server::percent_escaped(target->path);
    if (text.find('?') != std::string::npos) again += '?';
    for (const auto& [name, value] : target->query) {
        decoded += name.size() + value.size();
        again += server::percent_escaped(name) + "=" + server::percent_escaped(value) + "&";
    }
    FUZZ_CHECK(decoded <= text.size());
    const auto reread = server::parse_target(again);
    FUZZ_CHECK(reread);
    FUZZ_CHECK(reread->path == target->path);
    FUZZ_CHECK(reread->query == target->query);
}

// The number the text spells as "-" and digits or digits alone; nothing for every other text and
// for a number that does not fit.
std::optional<int64_t> spelled(std::string_view text) {
    const bool negative = !text.empty() && text.front() == '-';
    const std::string_view digits = text.substr(negative ? 1 : 0);
    if (digits.empty()) return std::nullopt;
    // Accumulated towards the negative end, which holds one more magnitude than the positive.
    int64_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        const int digit = c - '0';
        if (value < (INT64_MIN + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (negative) return value;
    if (value == INT64_MIN) return std::nullopt;
    return -value;
}

void check_decimal(const std::string& text, int64_t minimum, int64_t maximum) {
    const auto value = server::parse_decimal(text, minimum, maximum);
    const auto expected = spelled(text);
    if (expected && *expected >= minimum && *expected <= maximum) {
        FUZZ_CHECK(value == expected);
    } else {
        FUZZ_CHECK(!value);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const int64_t a = input.ConsumeIntegral<int64_t>();
    const int64_t b = input.ConsumeIntegral<int64_t>();
    const std::string text = input.ConsumeRemainingBytesAsString();
    check_target(text);
    check_decimal(text, std::min(a, b), std::max(a, b));
    // The escaping is undone by the reader, whatever the bytes.
    const auto escaped = server::parse_target(server::percent_escaped(text));
    FUZZ_CHECK(escaped && escaped->path == text && escaped->query.empty());
    return 0;
}
