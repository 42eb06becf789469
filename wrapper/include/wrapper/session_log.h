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

    // Appends to path from now on, opened anew even when the name is the same; an empty path closes
    // the file. Past 4 MiB the file is renamed with ".old" added (replacing the one before) and a
    // new one begins. A file that cannot be opened is said once on the developer's channel (until
    // the path changes), and the lines are dropped. True when a file is open.
    bool use(const std::u16string& path);
    // level: the session's log level bits; text as the session gives it, with or without line
    // breaks.
    void write(uint32_t level, const char* text);

private:
    // Opens path_ for appending and takes its size; -1 when it has none.
    std::FILE* open_sized();
    // A file grown to its bound becomes the previous log, and a new one is opened.
    void set_aside_when_full();

    platform::CriticalSection section_;
    std::FILE* file_ = nullptr;
    std::u16string path_;
    long size_ = -1;
    // The size at which the file is set aside next.
    long bound_ = 0;
};

#endif
