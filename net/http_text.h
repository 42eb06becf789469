// The two text routines of the HTTP client: reading decimal numbers out of URLs and header
// values, and composing requests into fixed buffers.
#ifndef CORVANE_NET_HTTP_TEXT_H
#define CORVANE_NET_HTTP_TEXT_H

#include <cstddef>
#include <cstdint>

#include "sdk/log.h"

namespace net {

// Leading blanks skipped, an optional sign, then digits up to the first other character; no
// digits give 0. Values beyond the 32-bit range stop at its ends instead of wrapping.
int32_t decimal_value(const char* text);

// printf into out; false, with out the empty text, when the whole text would not fit. A request
// is refused rather than sent cut.
bool compose_text(char* out, size_t out_size, const char* format, ...) CORVANE_PRINTF_FORMAT(3, 4);

}  // namespace net

#endif
