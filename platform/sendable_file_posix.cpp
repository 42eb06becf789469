#include <errno.h>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/pipe_signal.h"
#include "platform/sendable_file.h"
#include "posix_path.h"

namespace platform {
namespace {

struct FileSend {
    int socket;
    int file;
    off_t from;
    size_t count;
    ssize_t sent;
    int error;
};

void send_file_piece(void* context) {
    auto& send = *static_cast<FileSend*>(context);
    send.sent = ::sendfile(send.socket, send.file, &send.from, send.count);
    send.error = errno;
}

}  // namespace

bool SendableFile::open(const char16_t* path) {
    close();
    const auto native = posix_path(path);
    if (!native) return false;
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    const int file = ::open(native->c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (file < 0) return false;
    struct stat status {};
    if (::fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(file);
        return false;
    }
    handle_ = file;
    size_ = static_cast<uint64_t>(status.st_size);
    return true;
}

void SendableFile::close() {
    if (handle_ == -1) return;
    ::close(static_cast<int>(handle_));
    handle_ = -1;
    size_ = 0;
}

int64_t SendableFile::send_to(SocketHandle socket, uint64_t offset, uint64_t count) {
    // Linux sends at most this much in one call anyway.
    constexpr uint64_t kMostPerCall = 0x7ffff000;
    // Unlike a send, sendfile cannot be told to leave the broken-pipe signal out, and a reader
    // who left mid-download would otherwise end the whole process.
    FileSend send{static_cast<int>(socket), static_cast<int>(handle_), static_cast<off_t>(offset),
                  static_cast<size_t>(std::min(count, kMostPerCall)), -1, 0};
    for (;;) {
        without_pipe_signal(send_file_piece, &send);
        if (send.sent >= 0) return send.sent;
        if (send.error == EINTR) continue;
        return send.error == EAGAIN || send.error == EWOULDBLOCK ? kFileSendWouldBlock : kFileSendFailed;
    }
}

}  // namespace platform
