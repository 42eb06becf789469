#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "file_times.h"
#include "platform/files.h"
#include "posix_path.h"

namespace platform {

std::FILE* open_wide(const char16_t* path, const char* mode) {
    const auto native = posix_path(path);
    if (!native || mode == nullptr || strnlen(mode, kMaxOpenModeLength + 1) > kMaxOpenModeLength) {
        return nullptr;
    }
    int flags = 0;
    switch (mode[0]) {
        case 'r':
            flags = O_RDONLY;
            break;
        case 'w':
            flags = O_WRONLY | O_CREAT | O_TRUNC;
            break;
        case 'a':
            flags = O_WRONLY | O_CREAT | O_APPEND;
            break;
        default:
            return nullptr;
    }
    if (std::strchr(mode, '+') != nullptr) flags = (flags & ~O_WRONLY) | O_RDWR;
    // A named pipe would hold a blocking open until its other end shows up, and with it the
    // thread that asked (a game's exit waits for that thread): opened without waiting, one
    // without a reader fails at once. Reads and writes wait again as on any file.
    const int descriptor = open(native->c_str(), flags | O_NONBLOCK, 0666);
    if (descriptor < 0) return nullptr;
    // Windows opens no directory as a stream; reading one here would only fail later.
    struct stat status {};
    const int status_flags = fcntl(descriptor, F_GETFL);
    if (fstat(descriptor, &status) != 0 || S_ISDIR(status.st_mode) || status_flags < 0 ||
        fcntl(descriptor, F_SETFL, status_flags & ~O_NONBLOCK) != 0) {
        close(descriptor);
        return nullptr;
    }
    // POSIX opens are always shared; glibc ignores the Windows text-mode letter "t".
    std::FILE* file = fdopen(descriptor, mode);
    if (file == nullptr) close(descriptor);
    return file;
}

bool stat_wide(const char16_t* path, FileTimes* out) {
    const auto native = posix_path(path);
    struct stat status {};
    if (!native || stat(native->c_str(), &status) != 0) {
        return false;
    }
    copy_file_times(status, out);
    return true;
}

bool is_directory(const char16_t* path) {
    const auto native = posix_path(path);
    struct stat status {};
    return native && stat(native->c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool create_directory(const char16_t* path) {
    const auto native = posix_path(path);
    return native && mkdir(native->c_str(), 0777) == 0;
}

// The read-only mark is the absence of write permission; clearing it gives the owner write
// permission back, as Windows would let the owner write again.
int set_attributes(const char16_t* path, uint32_t attributes) {
    const auto native = posix_path(path);
    struct stat status {};
    if (!native || stat(native->c_str(), &status) != 0) {
        return 0;
    }
    mode_t mode = status.st_mode & 07777;
    if ((attributes & kAttributeReadOnly) != 0) {
        mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
    } else {
        mode |= S_IWUSR;
    }
    return chmod(native->c_str(), mode) == 0 ? 1 : 0;
}

void delete_file(const char16_t* path) {
    if (const auto native = posix_path(path)) {
        unlink(native->c_str());
    }
}

int rename_file(const char16_t* old_path, const char16_t* new_path) {
    const auto old_native = posix_path(old_path);
    const auto new_native = posix_path(new_path);
    if (!old_native || !new_native) {
        return -1;
    }
    // Windows refuses to move onto an existing name; say so to the kernel, and check by hand
    // only on a file system that cannot be told.
    if (renameat2(AT_FDCWD, old_native->c_str(), AT_FDCWD, new_native->c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return -1;
    }
    struct stat status {};
    if (lstat(new_native->c_str(), &status) == 0) {
        return -1;
    }
    return std::rename(old_native->c_str(), new_native->c_str()) == 0 ? 0 : -1;
}

int replace_file(const char16_t* old_path, const char16_t* new_path) {
    const auto old_native = posix_path(old_path);
    const auto new_native = posix_path(new_path);
    if (!old_native || !new_native) {
        return -1;
    }
    return std::rename(old_native->c_str(), new_native->c_str()) == 0 ? 0 : -1;
}

bool flush_to_disk(std::FILE* file) {
    return file != nullptr && std::fflush(file) == 0 && fsync(fileno(file)) == 0;
}

}  // namespace platform
