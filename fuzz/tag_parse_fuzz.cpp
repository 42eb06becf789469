// Arbitrary header texts: whatever tag_parse finds and tag_attribute gives must lie inside the
// text it was handed, and a second lookup must give what the first gave.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_check.h"
#include "package/package_tag.h"

namespace {

bool inside(const char* text, const char* end, const char* pointer) {
    return pointer >= text && pointer <= end &&
           std::memchr(pointer, 0, static_cast<size_t>(end - pointer) + 1) != nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    char* const begin = text.data();
    char* const end = begin + std::strlen(begin);  // the parser sees the text up to a zero

    PackageTag tag;
    if (!tag_parse(begin, &tag)) {
        FUZZ_CHECK(tag.name == nullptr && tag.attributes.count == 0);
        return 0;
    }
    FUZZ_CHECK(inside(begin, end, tag.name));
    FUZZ_CHECK(tag.attributes.count >= 0 && tag.attributes.count <= text::kKvMaxPairs);
    static const char* const kNames[] = {"id",         "timestamp", "content_length", "is_debug",
                                         "expiration", "checksum",  "rc4key"};
    for (int i = 0; i < tag.attributes.count; ++i) {
        FUZZ_CHECK(inside(begin, end, tag.attributes.pairs[i].name));
        FUZZ_CHECK(inside(begin, end, tag.attributes.pairs[i].value));
    }
    for (int i = 0; i < tag.attributes.count + 7; ++i) {
        const std::string name =
            i < tag.attributes.count ? tag.attributes.pairs[i].name : kNames[i - tag.attributes.count];
        const bool unclosed = tag_attribute_unclosed(&tag, name.c_str());
        const char* const first = tag_attribute(&tag, name.c_str());
        const char* const second = tag_attribute(&tag, name.c_str());
        FUZZ_CHECK(first == second);
        FUZZ_CHECK(unclosed ==
                   (first == nullptr && text::kv_find(&tag.attributes, name.c_str()) != nullptr));
        FUZZ_CHECK(first == nullptr || inside(begin, end, first));
    }
    return 0;
}
