// TCP over IPv4 for the HTTP client and the loopback servers of tools and tests. Errors are
// reported as Windows Sockets numbers on every target, so that the client logs the same names
// everywhere.
#ifndef CORVANE_PLATFORM_SOCKET_H
#define CORVANE_PLATFORM_SOCKET_H

#include <chrono>
#include <cstdint>
#include <string_view>

namespace platform {

// The client keeps its connection in a signed 32-bit field; a 32-bit Windows SOCKET fits.
using SocketHandle = int32_t;
inline constexpr SocketHandle kNoSocket = -1;

// Windows Sockets error numbers as socket_last_error() and socket_pending_error() report them.
inline constexpr int kSocketErrorInterrupted = 10004;        // WSAEINTR
inline constexpr int kSocketErrorFault = 10014;              // WSAEFAULT
inline constexpr int kSocketErrorInvalidArgument = 10022;    // WSAEINVAL
inline constexpr int kSocketErrorWouldBlock = 10035;         // WSAEWOULDBLOCK
inline constexpr int kSocketErrorInProgress = 10036;         // WSAEINPROGRESS
inline constexpr int kSocketErrorNotSocket = 10038;          // WSAENOTSOCK
inline constexpr int kSocketErrorMessageSize = 10040;        // WSAEMSGSIZE
inline constexpr int kSocketErrorNotSupported = 10045;       // WSAEOPNOTSUPP
inline constexpr int kSocketErrorNetworkDown = 10050;        // WSAENETDOWN
inline constexpr int kSocketErrorNetworkReset = 10052;       // WSAENETRESET
inline constexpr int kSocketErrorConnectionAborted = 10053;  // WSAECONNABORTED
inline constexpr int kSocketErrorConnectionReset = 10054;    // WSAECONNRESET
inline constexpr int kSocketErrorNotConnected = 10057;       // WSAENOTCONN
inline constexpr int kSocketErrorShutDown = 10058;           // WSAESHUTDOWN
inline constexpr int kSocketErrorTimedOut = 10060;           // WSAETIMEDOUT
inline constexpr int kSocketErrorConnectionRefused = 10061;  // WSAECONNREFUSED
inline constexpr int kSocketErrorNotInitialised = 10093;     // WSANOTINITIALISED

// Both in host byte order: 127.0.0.1 is 0x7F000001.
struct Ipv4Address {
    uint32_t host;
    uint16_t port;
};

inline constexpr uint32_t kLoopbackHost = 0x7F000001;

// Starts Windows Sockets 2.0 (nothing to do elsewhere); the start is not checked: a failed
// start shows in the first socket call. Returns 1.
int socket_startup();

// Reads a dotted address with the rules of inet_addr (so "127.1" is 127.0.0.1); false when the
// text is none, and 255.255.255.255 counts as none.
bool ipv4_from_dotted(const char* text, uint32_t* host);
// The dotted form first, else the first IPv4 address a name lookup gives.
bool resolve_ipv4(const char* host, uint16_t port, Ipv4Address* out);

// A blocking TCP socket, or kNoSocket.
SocketHandle socket_open_tcp();
bool socket_set_nonblocking(SocketHandle socket, bool nonblocking);

enum class ConnectStart { kConnected, kInProgress, kFailed };
// A non-blocking socket answers kInProgress; it is then writable once the connection is made
// or has failed, and socket_pending_error() tells which.
ConnectStart socket_connect(SocketHandle socket, const Ipv4Address& address);

enum class WaitResult { kReady, kTimeout, kError };
// Ready also covers a socket with a pending error or a closed connection: the next call on it
// reports that. A wait interrupted by a signal ends as kTimeout. A socket closed by another
// thread during the wait ends it (kReady or kError), not only at the timeout.
WaitResult socket_wait_readable(SocketHandle socket, std::chrono::microseconds timeout);
WaitResult socket_wait_writable(SocketHandle socket, std::chrono::microseconds timeout);

// The socket's own error (a failed connect), as a Windows Sockets number; 0 when none.
int socket_pending_error(SocketHandle socket);

// Bytes moved, 0 when the peer has closed (receive only), -1 on error. Sending never raises a
// signal when the peer has gone.
int socket_recv(SocketHandle socket, void* buffer, int length);
int socket_send(SocketHandle socket, const void* bytes, int length);
// Sends until every byte is gone; false once a send fails or sends nothing.
bool socket_send_all(SocketHandle socket, std::string_view bytes);

// A wait that another thread has running on the socket ends when it is closed. False when the
// close fails.
bool socket_close(SocketHandle socket);

// The last error of a socket call on this thread, as a Windows Sockets number; read it
// directly after the call that failed.
int socket_last_error();

// Listening socket bound to the address (port 0: an ephemeral one), or kNoSocket.
SocketHandle socket_listen(const Ipv4Address& address);
// Lets further sockets of this user, each also shared before its bind, listen on the address
// this one is bound to next, the system spreading new connections between them (one per thread
// of a server, each accepting its own). Call before the bind; false where the system has no
// such sharing, with socket_last_error saying so.
bool socket_share_port(SocketHandle socket);
// The next connection, or kNoSocket when none arrives within the timeout or on error.
SocketHandle socket_accept(SocketHandle listener, std::chrono::microseconds timeout);

}  // namespace platform

#endif
