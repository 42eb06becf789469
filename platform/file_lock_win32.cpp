#include <windows.h>

#include "platform/file_lock.h"
#include "win32_text.h"

namespace platform {

// A file opened without sharing stands for the lock: no other process can open it meanwhile.
bool FileLock::try_take(const char16_t* path) {
    release();
    if (path == nullptr) return false;
    const HANDLE file = CreateFileW(windows_text(path), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    handle_ = reinterpret_cast<intptr_t>(file);
    return true;
}

void FileLock::release() {
    if (handle_ == -1) return;
    CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = -1;
}

}  // namespace platform
