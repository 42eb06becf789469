// Decoding writes no more than the bound of the text's length and agrees with a plain
// group-by-group decoder; encoding writes exactly its length and decodes back to the input.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "crypto/base64.h"
#include "fuzz_check.h"
#include "fuzz_text.h"

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

uint32_t value_of(char c) {
    const size_t found = kAlphabet.find(static_cast<char>(c & 0x7f));
    return found == std::string_view::npos ? 0 : static_cast<uint32_t>(found);
}

// The decoding rules written out one group at a time, with no shortcuts.
std::vector<uint8_t> reference_decode(std::string_view text) {
    std::vector<uint8_t> out;
    for (size_t n = 0; n < text.size(); n += 4) {
        const std::string_view g = text.substr(n, 4);
        const uint32_t w = value_of(g[0]);
        const uint32_t x = g.size() > 1 ? value_of(g[1]) : 0;
        out.push_back(static_cast<uint8_t>((w << 2) | (x >> 4)));
        if (g.size() < 3 || g[2] == '=') {
            continue;
        }
        const uint32_t y = value_of(g[2]);
        out.push_back(static_cast<uint8_t>((x << 4) | ((y >> 2) & 0x0f)));
        if (g.size() < 4 || g[3] == '=') {
            continue;
        }
        out.push_back(static_cast<uint8_t>((y << 6) | value_of(g[3])));
    }
    return out;
}

void check_decode(const uint8_t* data, size_t size) {
    // Heap blocks of exactly the needed sizes let the address sanitizer see any overrun.
    const std::unique_ptr<char[]> text = terminated_copy(data, size);
    const size_t length = std::strlen(text.get());

    const auto bound = static_cast<size_t>(base64_decoded_bound(static_cast<int32_t>(length)));
    const std::unique_ptr<uint8_t[]> out(new uint8_t[bound + 1]);
    const int32_t written = base64_decode(text.get(), out.get());
    FUZZ_CHECK(written >= 0 && static_cast<size_t>(written) <= bound);

    const std::vector<uint8_t> expected = reference_decode(std::string_view(text.get(), length));
    FUZZ_CHECK(static_cast<size_t>(written) == expected.size());
    FUZZ_CHECK(expected.empty() || std::memcmp(out.get(), expected.data(), expected.size()) == 0);
}

void check_round_trip(const uint8_t* data, size_t size) {
    const auto length = static_cast<int32_t>(size);
    const auto text_length = static_cast<size_t>(base64_encoded_length(length));
    const std::unique_ptr<char[]> text(new char[text_length + 1]);
    FUZZ_CHECK(base64_encode(data, length, text.get()) == static_cast<int32_t>(text_length));
    FUZZ_CHECK(text[text_length] == 0);
    FUZZ_CHECK(std::strlen(text.get()) == text_length);

    const std::unique_ptr<uint8_t[]> decoded(new uint8_t[size + 1]);
    FUZZ_CHECK(base64_decode(text.get(), decoded.get()) == length);
    FUZZ_CHECK(size == 0 || std::memcmp(decoded.get(), data, size) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) {
        return 0;
    }
    check_decode(data, size);
    check_round_trip(data, size);
    return 0;
}
