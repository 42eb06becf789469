/*
 * Thin wrappers that turn the status of a BSD socket call into a bool, with no retry when a signal
 * interrupts one.
 */
#include "platform/socket_test_calls.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

bool socket_set_no_delay(SocketHandle socket) {
    const int on = 1;
    return setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0;
}

bool socket_send_urgent(SocketHandle socket, char byte) {
    // Without MSG_NOSIGNAL, sending after the peer has gone would raise SIGPIPE and by default end
    // the process.
    return ::send(socket, &byte, 1, MSG_OOB | MSG_NOSIGNAL) == 1;
}

bool socket_close_with_reset(SocketHandle socket) {
    // Linger on with a timeout of zero makes close discard unsent data and reset the connection.
    const linger abortive{1, 0};
    setsockopt(socket, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    return ::close(socket) == 0;
}

bool socket_local_address(SocketHandle socket, Ipv4Address* out) {
    sockaddr_in native{};
    socklen_t size = sizeof native;
    if (getsockname(socket, reinterpret_cast<sockaddr*>(&native), &size) != 0) return false;
    *out = Ipv4Address{ntohl(native.sin_addr.s_addr), ntohs(native.sin_port)};
    return true;
}

}  // namespace platform
