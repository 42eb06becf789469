// Socket calls that only the tests' peers make: the library never sends urgent data, tunes a
// connection's delay, resets a connection or asks where a socket is bound.
#ifndef CORVANE_PLATFORM_SOCKET_TEST_CALLS_H
#define CORVANE_PLATFORM_SOCKET_TEST_CALLS_H

#include "platform/socket.h"

namespace platform {

// Sends small writes at once instead of waiting to join them.
bool socket_set_no_delay(SocketHandle socket);
// One byte of out-of-band ("urgent") data; true when it was sent.
bool socket_send_urgent(SocketHandle socket, char byte);
// Closes with a reset instead of an orderly end: the peer's next call fails with
// kSocketErrorConnectionReset.
bool socket_close_with_reset(SocketHandle socket);
// The address a socket is bound to; false on failure.
bool socket_local_address(SocketHandle socket, Ipv4Address* out);

}  // namespace platform

#endif
