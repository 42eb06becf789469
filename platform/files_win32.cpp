#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <wchar.h>
#include <windows.h>

#include <cstring>

#include "file_times.h"
#include "platform/files.h"
#include "win32_text.h"

namespace platform {
std::FILE* open_wide(const char16_t* path, const char* mode) {
    if (path == nullptr || mode == nullptr) {
        return nullptr;
    }
    const size_t mode_length = strnlen(mode, kMaxOpenModeLength + 1);
    if (mode_length > kMaxOpenModeLength) {
        return nullptr;
    }
    wchar_t wide_mode[kMaxOpenModeLength + 1] = {};
    for (size_t i = 0; i < mode_length; ++i) {
        wide_mode[i] = static_cast<unsigned char>(mode[i]);
    }
    return _wfsopen(windows_text(path), wide_mode, _SH_DENYNO);
}

bool stat_wide(const char16_t* path, FileTimes* out) {
    struct _stat64 status {};
    if (path == nullptr || _wstat64(windows_text(path), &status) != 0) {
        return false;
    }
    copy_file_times(status, out);
    return true;
}

bool is_directory(const char16_t* path) {
    if (path == nullptr) return false;
    const DWORD attributes = GetFileAttributesW(windows_text(path));
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool create_directory(const char16_t* path) {
    return path != nullptr && CreateDirectoryW(windows_text(path), nullptr) != 0;
}

int set_attributes(const char16_t* path, uint32_t attributes) {
    return path != nullptr && SetFileAttributesW(windows_text(path), attributes) != 0 ? 1 : 0;
}

void delete_file(const char16_t* path) {
    if (path != nullptr) {
        DeleteFileW(windows_text(path));
    }
}

int rename_file(const char16_t* old_path, const char16_t* new_path) {
    if (old_path == nullptr || new_path == nullptr) {
        return -1;
    }
    return MoveFileW(windows_text(old_path), windows_text(new_path)) != 0 ? 0 : -1;
}

int replace_file(const char16_t* old_path, const char16_t* new_path) {
    if (old_path == nullptr || new_path == nullptr) {
        return -1;
    }
    return MoveFileExW(windows_text(old_path), windows_text(new_path), MOVEFILE_REPLACE_EXISTING) != 0 ? 0
                                                                                                       : -1;
}

bool flush_to_disk(std::FILE* file) {
    // _commit has the system flush the descriptor's handle (FlushFileBuffers) and sets errno.
    return file != nullptr && std::fflush(file) == 0 && _commit(_fileno(file)) == 0;
}

}  // namespace platform
