// The first two bytes choose the separator and the delimiter, the rest is the text. Every pair
// must lie inside the text, in order, cut where the routine says; kv_find must find each name.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_check.h"
#include "text/kv_list.h"

namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_ignoring_case(const char* a, const char* b) {
    const size_t length = std::strlen(a);
    if (length != std::strlen(b)) {
        return false;
    }
    for (size_t i = 0; i < length; ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) {
        return 0;
    }
    const char separator = static_cast<char>(data[0]);
    const char delimiter = static_cast<char>(data[1]);
    std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
    const size_t text_length = std::strlen(text.c_str());  // the routine sees text up to a zero
    char* const begin = text.data();
    char* const end = begin + text_length;

    text::KVLIST list;
    const int count = text::kv_split(&list, separator, delimiter, begin);
    FUZZ_CHECK(count == list.count);
    FUZZ_CHECK(count >= 0 && count <= text::kKvMaxPairs);
    FUZZ_CHECK(separator != 0 || count == 0);

    const char* previous_end = begin;
    for (int i = 0; i < count; ++i) {
        const char* name = list.pairs[i].name;
        const char* value = list.pairs[i].value;
        FUZZ_CHECK(name >= previous_end && name < end);
        const size_t name_length = std::strlen(name);
        // The name ends where its separator was; the value starts right after it.
        FUZZ_CHECK(value == name + name_length + 1 && value <= end);
        FUZZ_CHECK(std::memchr(name, separator, name_length) == nullptr);
        const size_t value_length = std::strlen(value);
        FUZZ_CHECK(delimiter == 0 || std::memchr(value, delimiter, value_length) == nullptr);
        previous_end = value + value_length;
        FUZZ_CHECK(previous_end <= end);
    }

    for (int i = 0; i < count; ++i) {
        const char* found = text::kv_find(&list, list.pairs[i].name);
        FUZZ_CHECK(found != nullptr);
        int first = 0;
        while (!same_ignoring_case(list.pairs[first].name, list.pairs[i].name)) {
            ++first;
        }
        FUZZ_CHECK(found == list.pairs[first].value);
    }
    return 0;
}
