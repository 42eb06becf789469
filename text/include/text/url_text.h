// Hexadecimal digits and %-escapes in URLs.
#ifndef CORVANE_TEXT_URL_TEXT_H
#define CORVANE_TEXT_URL_TEXT_H

#include <cstddef>

namespace text {

// 0 to 15 for a hexadecimal digit of either case, 0 for every other character.
int hex_value(char digit);

// Turns every "%" and the two characters after it into one byte; everything else, "+" included,
// is copied. A "%" with fewer than two characters after it is copied as it stands. The output is
// never longer than the text, so out may be the text itself. False, with out the empty text, when
// the result and its terminator would not fit out_size.
bool url_unescape(const char* text, char* out, size_t out_size);

}  // namespace text

#endif
