// A regular file that the system sends to a connected socket itself, its bytes never copied
// through the caller's memory. Opening it never waits: a FIFO or a device put where a file was
// expected is refused, not opened, and a link is not followed.
#ifndef CORVANE_PLATFORM_SENDABLE_FILE_H
#define CORVANE_PLATFORM_SENDABLE_FILE_H

#include <cstdint>

#include "platform/socket.h"

namespace platform {

// What send_to gives back besides a count of bytes sent.
inline constexpr int64_t kFileSendFailed = -1;
inline constexpr int64_t kFileSendWouldBlock = -2;

class SendableFile {
public:
    SendableFile() = default;
    ~SendableFile() { close(); }
    SendableFile(const SendableFile&) = delete;
    SendableFile& operator=(const SendableFile&) = delete;

    // False, with nothing open, unless the path names a regular file (the last component no link).
    bool open(const char16_t* path);
    void close();
    bool is_open() const { return handle_ != -1; }
    // Its size when it was opened.
    uint64_t size() const { return size_; }

    // Sends at most count bytes from offset to a non-blocking socket: the bytes sent (perhaps
    // fewer than asked), 0 when the file ends before offset, kFileSendWouldBlock when the socket
    // takes nothing now, kFileSendFailed when the peer is gone (raising no broken-pipe signal) or
    // the file cannot be read.
    int64_t send_to(SocketHandle socket, uint64_t offset, uint64_t count);

private:
    intptr_t handle_ = -1;
    uint64_t size_ = 0;
};

}  // namespace platform

#endif
