// The fuzzer's bytes as the zero-terminated text the text routines take.
#ifndef CORVANE_FUZZ_FUZZ_TEXT_H
#define CORVANE_FUZZ_FUZZ_TEXT_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

// A heap block of exactly the bytes and their terminator, so that the address sanitizer sees any
// read past it. The text ends at the first zero byte, which may come before the terminator.
inline std::unique_ptr<char[]> terminated_copy(const uint8_t* data, size_t size) {
    std::unique_ptr<char[]> text(new char[size + 1]);
    std::memcpy(text.get(), data, size);
    text[size] = 0;
    return text;
}

#endif
