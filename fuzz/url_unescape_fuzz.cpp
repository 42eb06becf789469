// The output is never longer than the text, an exact-size buffer is enough, unescaping in place
// gives the same result, and text without "%" comes out unchanged.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz_check.h"
#include "fuzz_text.h"
#include "text/url_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::unique_ptr<char[]> text = terminated_copy(data, size);
    const size_t length = std::strlen(text.get());

    const std::unique_ptr<char[]> out(new char[length + 1]);
    FUZZ_CHECK(text::url_unescape(text.get(), out.get(), length + 1));
    const size_t out_length = std::strlen(out.get());
    FUZZ_CHECK(out_length <= length);
    if (std::strchr(text.get(), '%') == nullptr) {
        FUZZ_CHECK(std::strcmp(out.get(), text.get()) == 0);
    }

    std::string in_place(text.get(), length);
    FUZZ_CHECK(text::url_unescape(in_place.data(), in_place.data(), length + 1));
    FUZZ_CHECK(std::strcmp(in_place.c_str(), out.get()) == 0);

    if (length > 0) {
        const std::unique_ptr<char[]> small(new char[length]);
        const bool fitted = text::url_unescape(text.get(), small.get(), length);
        FUZZ_CHECK(fitted == (out_length < length));
        FUZZ_CHECK(fitted ? std::strcmp(small.get(), out.get()) == 0 : small[0] == 0);
    }
    return 0;
}
