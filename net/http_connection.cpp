#include "net/http_connection.h"

#include <algorithm>
#include <chrono>

#include "http_session.h"

namespace net {
namespace {

constexpr std::chrono::microseconds kConnectPoll(200);
constexpr int32_t kSendPieceSize = 1024;
// Without a deadline a writable wait runs in waits this long, each ended early by an abort's
// close of the socket.
constexpr int32_t kWritableWaitSeconds = 10;

int32_t wait_for_connection(ORVSESSION* session, platform::SocketHandle socket, int64_t start,
                            int32_t timeout, int32_t deadline) {
    for (;;) {
        const int64_t now = now_seconds();
        if (deadline != 0 && now > deadline) return ORV_ERR_NETWORK;
        switch (platform::socket_wait_writable(socket, kConnectPoll)) {
            case platform::WaitResult::kError:
                return ORV_ERR_NETWORK;
            case platform::WaitResult::kReady:
                // Writable also means the connect has failed: a refusal shows here at once
                // instead of after the timeout. A socket closed by http_abort fails here too.
                if (platform::socket_pending_error(socket) != 0 || abort_requested(session)) {
                    return ORV_ERR_NETWORK;
                }
                return ORV_OK;
            case platform::WaitResult::kTimeout:
                break;
        }
        if (now >= start + timeout || abort_requested(session)) return ORV_ERR_NETWORK;
    }
}

// kReady once writable (or failed: the next call on the socket says which), kTimeout once the
// deadline (0: none) has passed, kError when the wait fails.
platform::WaitResult wait_writable_before(platform::SocketHandle socket, int32_t deadline) {
    for (;;) {
        if (deadline_passed(deadline)) return platform::WaitResult::kTimeout;
        const platform::WaitResult ready =
            platform::socket_wait_writable(socket, wait_before_deadline(kWritableWaitSeconds, deadline));
        if (ready != platform::WaitResult::kTimeout) return ready;
    }
}

}  // namespace

int net_startup() { return platform::socket_startup(); }

int32_t connect_with_timeout(ORVSESSION* session, platform::SocketHandle socket,
                             const platform::Ipv4Address& address, int32_t timeout, int32_t deadline) {
    if (abort_requested(session)) return ORV_ERR_ABORTED;
    const int64_t start = now_seconds();
    if (!platform::socket_set_nonblocking(socket, true)) return ORV_ERR_NETWORK;
    int32_t result = ORV_OK;
    const platform::ConnectStart started = platform::socket_connect(socket, address);
    publish_socket_use(session);
    switch (started) {
        case platform::ConnectStart::kConnected:
            break;
        case platform::ConnectStart::kFailed:
            return ORV_ERR_NETWORK;
        case platform::ConnectStart::kInProgress:
            result = wait_for_connection(session, socket, start, timeout, deadline);
            break;
    }
    platform::socket_set_nonblocking(socket, false);
    return result;
}

bool connect_before(ORVSESSION* session, platform::SocketHandle socket,
                    const platform::Ipv4Address& address, int32_t deadline) {
    if (!platform::socket_set_nonblocking(socket, true)) return false;
    const platform::ConnectStart started = platform::socket_connect(socket, address);
    publish_socket_use(session);
    if (started != platform::ConnectStart::kInProgress)
        return started == platform::ConnectStart::kConnected;
    // A socket closed by an abort has an error here too.
    const bool connected = wait_writable_before(socket, deadline) == platform::WaitResult::kReady &&
                           platform::socket_pending_error(socket) == 0;
    publish_socket_use(session);
    return connected;
}

int32_t send_all(ORVSESSION* session, platform::SocketHandle socket, const char* bytes, int32_t length,
                 int32_t deadline) {
    int32_t sent = 0;
    while (sent < length) {
        const int32_t piece = std::min(kSendPieceSize, length - sent);
        const int moved = platform::socket_send(socket, bytes + sent, piece);
        const bool would_block =
            moved < 0 && platform::socket_last_error() == platform::kSocketErrorWouldBlock;
        publish_socket_use(session);
        if (would_block) {
            const platform::WaitResult ready = wait_writable_before(socket, deadline);
            // An abort's close ends the wait too; the number may then name something else.
            if (ready == platform::WaitResult::kReady && !abort_requested(session)) continue;
            if (ready == platform::WaitResult::kTimeout) request_abort(session);
            break;
        }
        if (moved <= 0) break;
        sent += moved;
        if (abort_requested(session)) break;
    }
    return sent;
}

}  // namespace net
