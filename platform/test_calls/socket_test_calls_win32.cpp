/*
 * Thin wrappers that turn the status of a Winsock call into a bool. Each handle is cast back to a
 * SOCKET first, and the caller must have started Winsock.
 */
#include "platform/socket_test_calls.h"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace platform {
namespace {

// On the 32-bit target a SOCKET is 32 bits wide and INVALID_SOCKET becomes kNoSocket.
SOCKET native(SocketHandle socket) { return static_cast<SOCKET>(socket); }

}  // namespace

bool socket_set_no_delay(SocketHandle socket) {
    const BOOL on = TRUE;
    return setsockopt(native(socket), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on),
                      sizeof on) == 0;
}

bool socket_send_urgent(SocketHandle socket, char byte) {
    // Winsock raises no signal for a lost connection, so MSG_OOB is the only flag needed.
    return ::send(native(socket), &byte, 1, MSG_OOB) == 1;
}

bool socket_close_with_reset(SocketHandle socket) {
    // Linger on with a timeout of zero makes closesocket discard unsent data and reset the
    // connection.
    const linger abortive{1, 0};
    setsockopt(native(socket), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abortive),
               sizeof abortive);
    return ::closesocket(native(socket)) == 0;
}

bool socket_local_address(SocketHandle socket, Ipv4Address* out) {
    sockaddr_in local{};
    int size = sizeof local;
    // On failure out keeps its old value.
    if (getsockname(native(socket), reinterpret_cast<sockaddr*>(&local), &size) != 0) return false;
    *out = Ipv4Address{ntohl(local.sin_addr.s_addr), ntohs(local.sin_port)};
    return true;
}

}  // namespace platform
