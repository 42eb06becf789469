// Copies into the records' fixed-size text fields.
#ifndef CORVANE_SDK_TEXT_FIELD_H
#define CORVANE_SDK_TEXT_FIELD_H

#include <cstddef>
#include <cstring>

// Copies as much of text as fits, always leaving the field terminated.
template <std::size_t N>
void copy_text(char (&field)[N], const char* text) {
    static_assert(N > 0);
    std::size_t length = 0;
    while (length < N - 1 && text[length] != '\0') {
        ++length;
    }
    std::memcpy(field, text, length);
    field[length] = '\0';
}

// Units before the terminating zero, or N when the field holds none.
template <std::size_t N>
std::size_t wide_text_length(const char16_t (&field)[N]) {
    std::size_t length = 0;
    while (length < N && field[length] != u'\0') {
        ++length;
    }
    return length;
}

#endif
