// The UTF-8 and UTF-16 codecs, one code point at a time, the same on every target: the POSIX text
// encoding converts with them, and the script bindings hand wide record texts to the script as
// UTF-8 with them whatever the process's code page.
#ifndef CORVANE_PLATFORM_UTF8_H
#define CORVANE_PLATFORM_UTF8_H

namespace platform {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;
// The longest form of a code point in either encoding (UTF-16 takes at most 2 units).
inline constexpr int kMaxUtf8Length = 4;

// Decodes one code point at text (not at its terminator) and advances past it. Decoding is strict
// (no overlong forms, no encoded surrogates, nothing above U+10FFFF): an invalid sequence yields
// U+FFFD and advances past its longest valid beginning, at least one byte. The terminator is
// never a continuation byte, so nothing is read past it.
char32_t decode_utf8(const unsigned char*& text);

// Decodes one code point at text (before end) and advances past it; a surrogate whose partner is
// not the next unit before end yields U+FFFD.
char32_t decode_utf16(const char16_t*& text, const char16_t* end);

// Write the code point (at most U+10FFFF, no surrogate) to out, which has room for the longest
// form, and return the number of elements written.
int encode_utf8(char32_t code_point, char* out);
int encode_utf16(char32_t code_point, char16_t* out);

}  // namespace platform

#endif
