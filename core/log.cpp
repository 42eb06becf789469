#include "core/log.h"

#include <cstdarg>

void sdk_log(ORVSESSION* session, uint32_t level, const char* format, ...) {
    if (session->log_callback == nullptr || (level & session->debug_level) == 0) {
        return;
    }
    char message[kLogMessageSize];
    va_list values;
    va_start(values, format);
    std::vsnprintf(message, sizeof message, format, values);
    va_end(values);
    // Some C runtimes leave a cut message without its terminating zero.
    message[sizeof message - 1] = '\0';
    session->log_callback(session, level, message);
}
