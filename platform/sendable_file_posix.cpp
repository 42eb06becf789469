#include <errno.h>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/sendable_file.h"
#include "posix_path.h"

namespace platform {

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
    off_t from = static_cast<off_t>(offset);
    for (;;) {
        const ssize_t sent = ::sendfile(static_cast<int>(socket), static_cast<int>(handle_), &from,
                                        static_cast<size_t>(std::min(count, kMostPerCall)));
        if (sent >= 0) return sent;
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? kFileSendWouldBlock : kFileSendFailed;
    }
}

}  // namespace platform
