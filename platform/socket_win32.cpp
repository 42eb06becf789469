#include "platform/socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace platform {
namespace {

// On the 32-bit target a SOCKET is 32 bits wide and INVALID_SOCKET becomes kNoSocket.
SOCKET native(SocketHandle socket) { return static_cast<SOCKET>(socket); }
SocketHandle handle(SOCKET socket) { return static_cast<SocketHandle>(socket); }

sockaddr_in to_sockaddr(const Ipv4Address& address) {
    sockaddr_in result{};
    result.sin_family = AF_INET;
    result.sin_addr.s_addr = htonl(address.host);
    result.sin_port = htons(address.port);
    return result;
}

// select() rather than WSAPoll(), which does not report a failed connect on older Windows;
// the exception set is where select() reports that failure. Only the connect wait asks for it:
// the set also reports out-of-band data, which would make a read wait return at once before a
// receive that then blocks with no limit.
WaitResult wait_for(SocketHandle socket, bool writable, std::chrono::microseconds timeout) {
    if (timeout.count() < 0) timeout = std::chrono::microseconds(0);
    fd_set wanted;
    fd_set failed;
    FD_ZERO(&wanted);
    FD_ZERO(&failed);
    FD_SET(native(socket), &wanted);
    FD_SET(native(socket), &failed);
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout);
    timeval limit{};
    limit.tv_sec = static_cast<long>(seconds.count());
    limit.tv_usec = static_cast<long>((timeout - seconds).count());
    const int ready = ::select(0, writable ? nullptr : &wanted, writable ? &wanted : nullptr,
                               writable ? &failed : nullptr, &limit);
    if (ready == SOCKET_ERROR) return WaitResult::kError;
    return ready == 0 ? WaitResult::kTimeout : WaitResult::kReady;
}

}  // namespace

int socket_startup() {
    WSADATA data;
    WSAStartup(0x0002, &data);
    return 1;
}

SocketHandle socket_open_tcp() { return handle(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)); }

bool socket_set_nonblocking(SocketHandle socket, bool nonblocking) {
    u_long mode = nonblocking ? 1 : 0;
    return ioctlsocket(native(socket), FIONBIO, &mode) == 0;
}

ConnectStart socket_connect(SocketHandle socket, const Ipv4Address& address) {
    const sockaddr_in target = to_sockaddr(address);
    if (::connect(native(socket), reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0) {
        return ConnectStart::kConnected;
    }
    return WSAGetLastError() == WSAEWOULDBLOCK ? ConnectStart::kInProgress : ConnectStart::kFailed;
}

WaitResult socket_wait_readable(SocketHandle socket, std::chrono::microseconds timeout) {
    return wait_for(socket, false, timeout);
}

WaitResult socket_wait_writable(SocketHandle socket, std::chrono::microseconds timeout) {
    return wait_for(socket, true, timeout);
}

int socket_pending_error(SocketHandle socket) {
    int error = 0;
    int size = sizeof error;
    if (getsockopt(native(socket), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) != 0) {
        return WSAGetLastError();
    }
    return error;
}

int socket_recv(SocketHandle socket, void* buffer, int length) {
    const int received = ::recv(native(socket), static_cast<char*>(buffer), length, 0);
    return received == SOCKET_ERROR ? -1 : received;
}

int socket_send(SocketHandle socket, const void* bytes, int length) {
    const int sent = ::send(native(socket), static_cast<const char*>(bytes), length, 0);
    return sent == SOCKET_ERROR ? -1 : sent;
}

// Closing alone ends a select() that another thread has running on the socket.
bool socket_close(SocketHandle socket) { return ::closesocket(native(socket)) == 0; }

int socket_last_error() { return WSAGetLastError(); }

SocketHandle socket_listen(const Ipv4Address& address) {
    const SocketHandle listener = socket_open_tcp();
    if (listener == kNoSocket) return kNoSocket;
    const sockaddr_in local = to_sockaddr(address);
    // Non-blocking, so that a connection given up between the wait and the accept cannot
    // block the accept.
    if (::bind(native(listener), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        ::listen(native(listener), SOMAXCONN) != 0 || !socket_set_nonblocking(listener, true)) {
        const int error = WSAGetLastError();
        ::closesocket(native(listener));
        WSASetLastError(error);
        return kNoSocket;
    }
    return listener;
}

// Windows spreads no connections between sockets sharing a port: one that binds over another
// takes its connections instead.
bool socket_share_port(SocketHandle) {
    WSASetLastError(WSAEOPNOTSUPP);
    return false;
}

SocketHandle socket_accept(SocketHandle listener, std::chrono::microseconds timeout) {
    if (socket_wait_readable(listener, timeout) != WaitResult::kReady) return kNoSocket;
    const SOCKET accepted = ::accept(native(listener), nullptr, nullptr);
    if (accepted == INVALID_SOCKET) return kNoSocket;
    // An accepted socket inherits the listener's non-blocking mode; callers expect blocking.
    u_long blocking = 0;
    ioctlsocket(accepted, FIONBIO, &blocking);
    return handle(accepted);
}

}  // namespace platform
