// The log function every part of the client reports through.
#ifndef CORVANE_CORE_LOG_H
#define CORVANE_CORE_LOG_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "corvane/records.h"

// MinGW chooses between its own and the system's printf family; check formats against the one
// in use.
#if defined(__MINGW_PRINTF_FORMAT)
#define CORVANE_PRINTF_FORMAT(format_index, first_value) \
    __attribute__((format(__MINGW_PRINTF_FORMAT, format_index, first_value)))
#else
#define CORVANE_PRINTF_FORMAT(format_index, first_value) \
    __attribute__((format(printf, format_index, first_value)))
#endif

// Longest message the log callback receives, terminating zero included.
inline constexpr std::size_t kLogMessageSize = 1024;

// Formats and hands the message to the session's log callback, on the calling thread, when a
// callback is set and level shares a bit with debug_level; otherwise the values are not even
// formatted. Longer messages are cut to kLogMessageSize - 1 characters. session must not be null.
void sdk_log(ORVSESSION* session, uint32_t level, const char* format, ...) CORVANE_PRINTF_FORMAT(3, 4);

#endif
