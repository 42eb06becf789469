#include "text/kv_list.h"

#include <cstring>

namespace text {
namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool equals_ignoring_case(const char* a, const char* b) {
    for (; *a != 0 && *b != 0; ++a, ++b) {
        if (ascii_lower(*a) != ascii_lower(*b)) {
            return false;
        }
    }
    return *a == *b;
}

int kv_split(KVLIST* list, char separator, char delimiter, char* text) {
    list->count = 0;
    char* position = text;
    while (position != nullptr && *position != 0 && list->count < kKvMaxPairs) {
        char* const name = position;
        char* const separator_at = separator != 0 ? std::strchr(name, separator) : nullptr;
        if (separator_at == nullptr) {
            break;
        }
        *separator_at = 0;
        char* const value = separator_at + 1;
        char* const delimiter_at = delimiter != 0 ? std::strchr(value, delimiter) : nullptr;
        if (delimiter_at != nullptr) {
            *delimiter_at = 0;
            position = delimiter_at + 1;
        } else {
            position = value + std::strlen(value);
        }
        list->pairs[list->count++] = {name, value};
    }
    return list->count;
}

const char* kv_find(const KVLIST* list, const char* name) {
    if (name == nullptr) {
        return nullptr;
    }
    for (int i = 0; i < list->count && i < kKvMaxPairs; ++i) {
        if (equals_ignoring_case(list->pairs[i].name, name)) {
            return list->pairs[i].value;
        }
    }
    return nullptr;
}

}  // namespace text
