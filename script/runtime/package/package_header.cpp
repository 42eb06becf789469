#include "package/package_header.h"

#include <cstddef>
#include <cstring>

#include "package/package_tag.h"
#include "text/decimal_text.h"

namespace {

constexpr size_t kRc4KeyDigits = 32;

bool is_rc4_key_text(const char* text) {
    for (size_t i = 0; i < kRc4KeyDigits; ++i) {
        const char c = text[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return text[kRc4KeyDigits] == 0;
}

int32_t decimal_attribute(PackageTag* tag, const char* name) {
    const char* const value = tag_attribute(tag, name);
    return value != nullptr ? text::decimal_value(value) : 0;
}

}  // namespace

bool read_header_fields(char* text, int32_t length, HeaderFields* fields) {
    PackageTag tag;
    if (std::memchr(text, 0, static_cast<size_t>(length)) == nullptr || !tag_parse(text, &tag)) {
        return false;
    }
    static constexpr const char* kNames[] = {"id",         "timestamp", "content_length", "is_debug",
                                             "expiration", "checksum",  "rc4key"};
    for (const char* name : kNames) {
        if (tag_attribute_unclosed(&tag, name)) {
            return false;
        }
    }
    fields->id = decimal_attribute(&tag, "id");
    fields->timestamp = decimal_attribute(&tag, "timestamp");
    fields->content_length = decimal_attribute(&tag, "content_length");
    fields->is_debug = decimal_attribute(&tag, "is_debug");
    fields->expiration = decimal_attribute(&tag, "expiration");
    fields->checksum = tag_attribute(&tag, "checksum");
    fields->rc4key = tag_attribute(&tag, "rc4key");
    return fields->checksum != nullptr && fields->rc4key != nullptr && is_rc4_key_text(fields->rc4key) &&
           fields->content_length >= 0;
}
