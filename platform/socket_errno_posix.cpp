#include "platform/socket_errno.h"

#include <cerrno>

#include "platform/socket.h"

namespace platform {
namespace {

struct ErrnoMapping {
    int errno_value;
    int socket_error;
};

// Several errno values share one Windows number where Windows has a single error for them
// (EAGAIN/EWOULDBLOCK, EBADF for a closed handle, EPIPE for a peer that has gone).
constexpr ErrnoMapping kErrnoMappings[] = {
    {EINTR, kSocketErrorInterrupted},
    {EFAULT, kSocketErrorFault},
    {EINVAL, kSocketErrorInvalidArgument},
    {EWOULDBLOCK, kSocketErrorWouldBlock},
    {EAGAIN, kSocketErrorWouldBlock},
    {EINPROGRESS, kSocketErrorInProgress},
    {EALREADY, kSocketErrorInProgress},
    {ENOTSOCK, kSocketErrorNotSocket},
    {EBADF, kSocketErrorNotSocket},
    {EMSGSIZE, kSocketErrorMessageSize},
    {EOPNOTSUPP, kSocketErrorNotSupported},
    {ENETDOWN, kSocketErrorNetworkDown},
    {ENETRESET, kSocketErrorNetworkReset},
    {ECONNABORTED, kSocketErrorConnectionAborted},
    {ECONNRESET, kSocketErrorConnectionReset},
    {EPIPE, kSocketErrorConnectionReset},
    {ENOTCONN, kSocketErrorNotConnected},
    {ESHUTDOWN, kSocketErrorShutDown},
    {ETIMEDOUT, kSocketErrorTimedOut},
    {ECONNREFUSED, kSocketErrorConnectionRefused},
    {EACCES, 10013},
    {EMFILE, 10024},
    {EDESTADDRREQ, 10039},
    {EPROTOTYPE, 10041},
    {ENOPROTOOPT, 10042},
    {EPROTONOSUPPORT, 10043},
    {EAFNOSUPPORT, 10047},
    {EADDRINUSE, 10048},
    {EADDRNOTAVAIL, 10049},
    {ENETUNREACH, 10051},
    {ENOBUFS, 10055},
    {EISCONN, 10056},
    {EHOSTDOWN, 10064},
    {EHOSTUNREACH, 10065},
};

}  // namespace

int socket_error_from_errno(int errno_value) {
    for (const ErrnoMapping& mapping : kErrnoMappings) {
        if (mapping.errno_value == errno_value) return mapping.socket_error;
    }
    return errno_value;
}

}  // namespace platform
