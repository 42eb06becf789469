// The session fields that the HTTP client shares between threads: the abort flag, which one
// thread sets while a transfer polls it, and the socket field of the running GET. Both are plain
// record fields, so they are reached through atomic_ref.
#ifndef CORVANE_NET_HTTP_SESSION_H
#define CORVANE_NET_HTTP_SESSION_H

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>

#include "corvane/records.h"
#include "platform/clock.h"
#include "platform/socket.h"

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
    std::atomic_ref<int32_t>(session->internal->http_socket).compare_exchange_strong(socket, platform::kNoSocket);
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

inline int64_t now_seconds() { return platform::calendar_seconds(); }

// A deadline of 0 never passes.
inline bool deadline_passed(int32_t deadline) { return deadline != 0 && now_seconds() > deadline; }

// A wait of at most wait_seconds that ends by the second in which the deadline (0: none) passes,
// so that a deadline never waits out a whole further wait.
inline std::chrono::seconds wait_before_deadline(int32_t wait_seconds, int32_t deadline) {
    int64_t wait = wait_seconds;
    if (deadline != 0) wait = std::min<int64_t>(wait, int64_t{deadline} + 1 - now_seconds());
    return std::chrono::seconds(std::max<int64_t>(wait, 0));
}

}  // namespace net

#endif
