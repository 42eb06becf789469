#include "http_text.h"

#include <cstdarg>
#include <cstdio>

#include "http_session.h"
#include "platform/files.h"
#include "platform/text_encoding.h"

namespace net {

bool compose_text(char* out, size_t out_size, const char* format, ...) {
    va_list values;
    va_start(values, format);
    const int length = std::vsnprintf(out, out_size, format, values);
    va_end(values);
    if (length >= 0 && static_cast<size_t>(length) < out_size) return true;
    if (out_size > 0) out[0] = '\0';
    return false;
}

void log_file_failure(ORVSESSION* session, const char* format, const char16_t* path) {
    char narrow[platform::kMaxPathUnits];
    platform::wide_to_narrow(path, narrow, sizeof narrow);
    sdk_log(session, kHttpFailureLevel, format, narrow);
}

}  // namespace net
