// The socket-level steps that the transfers share, and the reporting of socket errors.
#ifndef CORVANE_NET_HTTP_CONNECTION_H
#define CORVANE_NET_HTTP_CONNECTION_H

#include <cstdint>

#include "corvane/records.h"
#include "platform/socket.h"

namespace net {

// Deadlines here are on the transfer clock (net/transfer_clock.h).

// Starts Windows Sockets 2.0 where there is such a thing; the start is not checked (a failed
// start shows as -6 from the first transfer). Returns 1.
int net_startup();

// Connects a fresh socket (the one the GET keeps in http_socket), polling in waits of 200
// microseconds. 0 when connected; -6 when the connect failed or was refused, did not complete
// within timeout seconds or before the deadline (0: none), or the abort flag came up meanwhile;
// -14 when the flag was set before anything was tried. The socket is blocking again afterwards,
// except after a connect that failed at once; the caller closes it in every failure.
int32_t connect_with_timeout(ORVSESSION* session, platform::SocketHandle socket,
                             const platform::Ipv4Address& address, int32_t timeout, int32_t deadline);

// Connects a fresh socket and leaves it non-blocking, waiting no later than the deadline (0: none);
// true when connected. The abort flag is not looked at before the connect: the upload still
// sends its head and last chunk for a pending one. An abort's close of the socket ends the wait.
bool connect_before(ORVSESSION* session, platform::SocketHandle socket,
                    const platform::Ipv4Address& address, int32_t deadline);

// Sends in pieces of at most 1024 bytes; stops early when a send makes no progress or fails, or
// when the abort flag is set after a piece. A non-blocking socket that takes nothing is waited
// for until the deadline (0: none); a deadline that passes there sets the abort flag. Returns the
// number of bytes sent.
int32_t send_all(ORVSESSION* session, platform::SocketHandle socket, const char* bytes, int32_t length,
                 int32_t deadline);

// Closes a socket; kNoSocket is skipped. A failed close prints "Socket error: <number>" on the
// standard output.
void close_http_socket(platform::SocketHandle socket);

// Logs the last socket error of this thread by name at ORV_LOG_NET when it is one of the
// sixteen errors that socket_error_message() knows; other errors log nothing.
void read_debug_error(ORVSESSION* session);
// "read_debug_error(): WSAECONNRESET" and its kin, or null for an error without a message.
const char* socket_error_message(int socket_error);

}  // namespace net

#endif
