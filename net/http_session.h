// The session fields that the HTTP client shares between threads: the abort flag, which one
// thread sets while a transfer polls it, and the socket field of the running GET. Both are plain
// record fields, so they are reached through atomic_ref.
#ifndef CORVANE_NET_HTTP_SESSION_H
#define CORVANE_NET_HTTP_SESSION_H

#include <atomic>
#include <cstdint>

#include "corvane/records.h"
#include "platform/socket.h"
#include "net/transfer_clock.h"

namespace net {

// The level of every failure line of the transfers.
inline constexpr uint32_t kHttpFailureLevel = ORV_LOG_ERROR | ORV_LOG_NET;

inline bool abort_requested(ORVSESSION* session) {
    return std::atomic_ref<uint8_t>(session->internal->http_abort_request).load() != 0;
}

inline void request_abort(ORVSESSION* session) {
    std::atomic_ref<uint8_t>(session->internal->http_abort_request).store(1);
}

// Clears the flag; true when it was set. Only the transfer that then returns -14 may call this.
inline bool take_abort_request(ORVSESSION* session) {
    return std::atomic_ref<uint8_t>(session->internal->http_abort_request).exchange(0) != 0;
}

// http_socket shows the socket of the GET that started last; each GET empties it again only
// while it still shows its own socket.
inline void keep_http_socket(ORVSESSION* session, platform::SocketHandle socket) {
    std::atomic_ref<int32_t>(session->internal->http_socket).store(socket);
}

inline void forget_http_socket(ORVSESSION* session, platform::SocketHandle socket) {
    std::atomic_ref<int32_t>(session->internal->http_socket)
        .compare_exchange_strong(socket, platform::kNoSocket);
}

// An abort closes the sockets of running transfers from its own thread. Each transfer publishes
// every call it completes on its socket with a releasing no-op on the session's socket field,
// and the abort takes them with an acquiring one before it closes, which orders those calls
// before the close.
inline void publish_socket_use(ORVSESSION* session) {
    std::atomic_ref<int32_t>(session->internal->http_socket).fetch_add(0, std::memory_order_release);
}

inline void take_socket_uses(ORVSESSION* session) {
    std::atomic_ref<int32_t>(session->internal->http_socket).fetch_add(0, std::memory_order_acquire);
}

}  // namespace net

#endif
