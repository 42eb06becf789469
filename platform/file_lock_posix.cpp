#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/file_lock.h"
#include "posix_path.h"

namespace platform {

bool FileLock::try_take(const char16_t* path) {
    release();
    const auto native = posix_path(path);
    if (!native) return false;
    const int file = ::open(native->c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (file < 0) return false;
    if (::flock(file, LOCK_EX | LOCK_NB) != 0) {
        ::close(file);
        return false;
    }
    handle_ = file;
    return true;
}

void FileLock::release() {
    if (handle_ < 0) return;
    ::close(static_cast<int>(handle_));
    handle_ = -1;
}

}  // namespace platform
