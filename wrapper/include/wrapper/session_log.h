// The session's log lines in a file that the game's settings name: one line each, with the time
// and the kind. The session logs from the worker and from the client script's threads, never
// from the game's; each line is one short write into the system's cache, so nothing waits on
// the disk for long.
#ifndef CORVANE_WRAPPER_SESSION_LOG_H
#define CORVANE_WRAPPER_SESSION_LOG_H

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/sync.h"

class SessionLog {
public:
    SessionLog() = default;
    ~SessionLog();
    SessionLog(const SessionLog&) = delete;
    SessionLog& operator=(const SessionLog&) = delete;

    // Appends to path from now on; an empty path closes the file. A file that cannot be opened is
    // said once on the developer's channel (until the path changes), and the lines are dropped.
    // True when a file is open.
    bool use(const std::u16string& path);
    // level: the session's log level bits; text as the session gives it, with or without line
    // breaks.
    void write(uint32_t level, const char* text);

private:
    platform::CriticalSection section_;
    std::FILE* file_ = nullptr;
    std::u16string path_;
};

#endif
