#include "platform/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/socket_errno.h"

namespace platform {
namespace {

sockaddr_in to_sockaddr(const Ipv4Address& address) {
    sockaddr_in native{};
    native.sin_family = AF_INET;
    native.sin_addr.s_addr = htonl(address.host);
    native.sin_port = htons(address.port);
    return native;
}

// poll(), not select(): a game process may hold descriptors above FD_SETSIZE. ppoll() keeps
// the microseconds that the connect loop asks for.
WaitResult wait_for(SocketHandle socket, short events, std::chrono::microseconds timeout) {
    if (timeout.count() < 0) timeout = std::chrono::microseconds(0);
    pollfd entry{socket, events, 0};
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout);
    timespec limit{};
    limit.tv_sec = static_cast<time_t>(seconds.count());
    limit.tv_nsec = static_cast<long>((timeout - seconds).count() * 1000);
    const int ready = ppoll(&entry, 1, &limit, nullptr);
    if (ready < 0) return errno == EINTR ? WaitResult::kTimeout : WaitResult::kError;
    if (ready == 0) return WaitResult::kTimeout;
    if (entry.revents & POLLNVAL) {
        // What Windows reports for a handle that is no longer a socket.
        errno = EBADF;
        return WaitResult::kError;
    }
    return WaitResult::kReady;
}

}  // namespace

int socket_startup() { return 1; }

SocketHandle socket_open_tcp() {
    // Close-on-exec: a game that starts another program must not hand it our connections.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    return fd < 0 ? kNoSocket : fd;
}

bool socket_set_nonblocking(SocketHandle socket, bool nonblocking) {
    const int flags = fcntl(socket, F_GETFL);
    if (flags < 0) return false;
    const int wanted = nonblocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return fcntl(socket, F_SETFL, wanted) == 0;
}

ConnectStart socket_connect(SocketHandle socket, const Ipv4Address& address) {
    const sockaddr_in native = to_sockaddr(address);
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&native), sizeof native) == 0) {
        return ConnectStart::kConnected;
    }
    return errno == EINPROGRESS ? ConnectStart::kInProgress : ConnectStart::kFailed;
}

WaitResult socket_wait_readable(SocketHandle socket, std::chrono::microseconds timeout) {
    return wait_for(socket, POLLIN, timeout);
}

WaitResult socket_wait_writable(SocketHandle socket, std::chrono::microseconds timeout) {
    return wait_for(socket, POLLOUT, timeout);
}

int socket_pending_error(SocketHandle socket) {
    int error = 0;
    socklen_t size = sizeof error;
    if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
    return socket_error_from_errno(error);
}

int socket_recv(SocketHandle socket, void* buffer, int length) {
    ssize_t received;
    do {
        received = ::recv(socket, buffer, static_cast<size_t>(length), 0);
    } while (received < 0 && errno == EINTR);
    return received < 0 ? -1 : static_cast<int>(received);
}

int socket_send(SocketHandle socket, const void* bytes, int length) {
    ssize_t sent;
    do {
        sent = ::send(socket, bytes, static_cast<size_t>(length), MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent < 0 ? -1 : static_cast<int>(sent);
}

bool socket_close(SocketHandle socket) {
    // Linux does not wake a poll() on a descriptor that is merely closed; a shutdown does.
    ::shutdown(socket, SHUT_RDWR);
    return ::close(socket) == 0;
}

int socket_last_error() { return socket_error_from_errno(errno); }

SocketHandle socket_listen(const Ipv4Address& address) {
    const SocketHandle listener = socket_open_tcp();
    if (listener == kNoSocket) return kNoSocket;
    const sockaddr_in native = to_sockaddr(address);
    // Connections that this port's last server closed first wait out their time on it, which
    // would refuse a server started again on a fixed port for a minute; a port that is still
    // listened on stays refused, as on Windows.
    const int reuse = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    // Non-blocking, so that a connection given up between the wait and the accept cannot
    // block the accept.
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&native), sizeof native) != 0 ||
        ::listen(listener, SOMAXCONN) != 0 || !socket_set_nonblocking(listener, true)) {
        const int error = errno;
        ::close(listener);
        errno = error;
        return kNoSocket;
    }
    return listener;
}

bool socket_share_port(SocketHandle socket) {
    const int on = 1;
    return ::setsockopt(socket, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on) == 0;
}

SocketHandle socket_accept(SocketHandle listener, std::chrono::microseconds timeout) {
    if (socket_wait_readable(listener, timeout) != WaitResult::kReady) return kNoSocket;
    int fd;
    do {
        fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd < 0 ? kNoSocket : fd;
}

}  // namespace platform
