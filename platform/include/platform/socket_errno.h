// POSIX targets only: the translation of errno values into Windows Sockets numbers behind
// socket_last_error() and socket_pending_error().
#ifndef CORVANE_PLATFORM_SOCKET_ERRNO_H
#define CORVANE_PLATFORM_SOCKET_ERRNO_H

namespace platform {

// 0 stays 0; a value without a Windows Sockets counterpart is returned as it is, which can
// never be mistaken for one of the Windows numbers (those start at 10000).
int socket_error_from_errno(int errno_value);

}  // namespace platform

#endif
