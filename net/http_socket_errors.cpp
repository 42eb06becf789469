#include <cstdio>

#include "core/log.h"
#include "net/http_connection.h"

namespace net {
namespace {

struct SocketErrorMessage {
    int number;
    const char* message;
};

constexpr SocketErrorMessage kSocketErrorMessages[] = {
    {platform::kSocketErrorInterrupted, "read_debug_error(): WSAEINTR"},
    {platform::kSocketErrorFault, "read_debug_error(): WSAEFAULT"},
    {platform::kSocketErrorInvalidArgument, "read_debug_error(): WSAEINVAL"},
    {platform::kSocketErrorWouldBlock, "read_debug_error(): WSAEWOULDBLOCK"},
    {platform::kSocketErrorInProgress, "read_debug_error(): WSAEINPROGRESS"},
    {platform::kSocketErrorNotSocket, "read_debug_error(): WSAENOTSOCK"},
    {platform::kSocketErrorMessageSize, "read_debug_error(): WSAEMSGSIZE"},
    {platform::kSocketErrorNotSupported, "read_debug_error(): WSAEOPNOTSUPP"},
    {platform::kSocketErrorNetworkDown, "read_debug_error(): WSAENETDOWN"},
    {platform::kSocketErrorNetworkReset, "read_debug_error(): WSAENETRESET"},
    {platform::kSocketErrorConnectionAborted, "read_debug_error(): WSAECONNABORTED"},
    {platform::kSocketErrorConnectionReset, "read_debug_error(): WSAECONNRESET"},
    {platform::kSocketErrorNotConnected, "read_debug_error(): WSAENOTCONN"},
    {platform::kSocketErrorShutDown, "read_debug_error(): WSAESHUTDOWN"},
    {platform::kSocketErrorTimedOut, "read_debug_error(): WSAETIMEDOUT"},
    {platform::kSocketErrorNotInitialised, "read_debug_error(): WSANOTINITIALISED"},
};

}  // namespace

const char* socket_error_message(int socket_error) {
    for (const SocketErrorMessage& row : kSocketErrorMessages) {
        if (row.number == socket_error) return row.message;
    }
    return nullptr;
}

void read_debug_error(ORVSESSION* session) {
    const char* message = socket_error_message(platform::socket_last_error());
    if (message != nullptr) sdk_log(session, ORV_LOG_NET, "%s", message);
}

void close_http_socket(platform::SocketHandle socket) {
    if (socket == platform::kNoSocket) return;
    if (!platform::socket_close(socket)) {
        std::printf("Socket error: %d\n", platform::socket_last_error());
    }
}

}  // namespace net
