// Conversions between narrow text in the process's code page and UTF-16. On Windows the code page
// is the system's ANSI code page; on POSIX narrow text is UTF-8.
#ifndef CORVANE_PLATFORM_TEXT_ENCODING_H
#define CORVANE_PLATFORM_TEXT_ENCODING_H

namespace platform {

// Both take zero-terminated input and write zero-terminated output of at most out_size elements,
// the terminator included. They return the number of elements written without the terminator, or
// -1 when the whole text would not fit; out then holds the empty text, never a cut one.
// Input that is not valid in its encoding is replaced (by U+FFFD where the narrow side is UTF-8),
// as the Windows conversions do.
int narrow_to_wide(const char* text, char16_t* out, int out_size);
int wide_to_narrow(const char16_t* text, char* out, int out_size);

}  // namespace platform

#endif
