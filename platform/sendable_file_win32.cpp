#include <winsock2.h>
#include <windows.h>

#include <algorithm>

#include "platform/sendable_file.h"

namespace platform {
namespace {

HANDLE native(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

bool SendableFile::open(const char16_t* path) {
    close();
    // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself, which the checks below then refuse.
    const HANDLE file =
        ::CreateFileW(reinterpret_cast<const wchar_t*>(path), GENERIC_READ,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                      FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION information{};
    constexpr DWORD kNotPlain =
        FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
    if (::GetFileType(file) != FILE_TYPE_DISK || !::GetFileInformationByHandle(file, &information) ||
        (information.dwFileAttributes & kNotPlain) != 0) {
        ::CloseHandle(file);
        return false;
    }
    handle_ = reinterpret_cast<intptr_t>(file);
    size_ = (static_cast<uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
    return true;
}

void SendableFile::close() {
    if (handle_ == -1) return;
    ::CloseHandle(native(handle_));
    handle_ = -1;
    size_ = 0;
}

// Read and sent a piece at a time: TransmitFile waits on a non-blocking socket, which the
// caller's event loop must not.
int64_t SendableFile::send_to(SocketHandle socket, uint64_t offset, uint64_t count) {
    char piece[16384];
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD read = 0;
    const DWORD wanted = static_cast<DWORD>(std::min<uint64_t>(count, sizeof piece));
    if (!::ReadFile(native(handle_), piece, wanted, &read, &at)) {
        return ::GetLastError() == ERROR_HANDLE_EOF ? 0 : kFileSendFailed;
    }
    if (read == 0) return 0;
    const int sent = ::send(static_cast<SOCKET>(socket), piece, static_cast<int>(read), 0);
    if (sent != SOCKET_ERROR) return sent;
    return ::WSAGetLastError() == WSAEWOULDBLOCK ? kFileSendWouldBlock : kFileSendFailed;
}

}  // namespace platform
