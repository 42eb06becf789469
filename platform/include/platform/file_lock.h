// A lock that one process at a time holds on a file, released when the process ends however it
// ends, so that two programs that must not share a directory can tell.
#ifndef CORVANE_PLATFORM_FILE_LOCK_H
#define CORVANE_PLATFORM_FILE_LOCK_H

#include <cstdint>

namespace platform {

class FileLock {
public:
    FileLock() = default;
    ~FileLock() { release(); }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Creates the file when it is missing and takes the lock without waiting. False when another
    // process holds it or the file cannot be opened.
    bool try_take(const char16_t* path);
    void release();

private:
    intptr_t handle_ = -1;
};

}  // namespace platform

#endif
