// Wide record texts as the script reads them: UTF-8 on every target, whatever the process's code
// page, so that a script sees the same bytes on Windows and elsewhere.
#ifndef CORVANE_SCRIPT_MODULES_UTF16_TO_UTF8_H
#define CORVANE_SCRIPT_MODULES_UTF16_TO_UTF8_H

#include <cstddef>

// Every code unit takes at most this many bytes of UTF-8 (a surrogate pair takes 4 for 2 units).
inline constexpr std::size_t kUtf8BytesPerUnit = 3;

// Encodes the units before the first zero unit or count, whichever comes first, into out, which
// has room for kUtf8BytesPerUnit * count bytes. A surrogate that is not part of a pair becomes
// U+FFFD. Returns the number of bytes written; out is not terminated.
std::size_t utf16_to_utf8(const char16_t* units, std::size_t count, char* out);

#endif
