// Composing the HTTP client's texts: requests into fixed buffers, failure lines naming a file.
#ifndef CORVANE_NET_HTTP_TEXT_H
#define CORVANE_NET_HTTP_TEXT_H

#include <cstddef>
#include <cstdint>

#include "core/log.h"

namespace net {

// printf into out; false, with out the empty text, when the whole text would not fit. A request
// is refused rather than sent cut.
bool compose_text(char* out, size_t out_size, const char* format, ...) CORVANE_PRINTF_FORMAT(3, 4);

// Logs format, whose one "%s" takes the path in the process's code page, at kHttpFailureLevel.
void log_file_failure(ORVSESSION* session, const char* format, const char16_t* path);

}  // namespace net

#endif
