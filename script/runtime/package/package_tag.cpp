#include "package/package_tag.h"

#include <cstring>

bool tag_parse(char* text, PackageTag* tag) {
    *tag = PackageTag{};
    char* const open = std::strchr(text, '<');
    if (open == nullptr) {
        return false;
    }
    char* const name = open + 1;
    char* const name_end = name + std::strcspn(name, " >");
    if (*name_end == 0) {
        return false;
    }
    const bool has_attributes = *name_end == ' ';
    char* const list = name_end + 1;
    char* const list_end = has_attributes ? std::strchr(list, '>') : nullptr;
    if (has_attributes && list_end == nullptr) {
        return false;
    }
    *name_end = 0;
    tag->name = name;
    if (has_attributes) {
        *list_end = 0;
        text::kv_split(&tag->attributes, '=', ' ', list);
    }
    return true;
}

const char* tag_attribute(PackageTag* tag, const char* name) {
    const char* const found = text::kv_find(&tag->attributes, name);
    if (found == nullptr || *found != '"') {
        return found;
    }
    for (int i = 0; i < tag->attributes.count; ++i) {
        text::KVLIST::Pair& pair = tag->attributes.pairs[i];
        if (pair.value != found) {
            continue;
        }
        char* const closing = std::strchr(pair.value + 1, '"');
        if (closing == nullptr) {
            return nullptr;
        }
        // The pair itself moves past the quote, so a later lookup sees the plain value.
        *closing = 0;
        pair.value += 1;
        return pair.value;
    }
    return nullptr;
}

bool tag_attribute_unclosed(PackageTag* tag, const char* name) {
    return text::kv_find(&tag->attributes, name) != nullptr && tag_attribute(tag, name) == nullptr;
}
