// The session fields that the HTTP client shares between threads: the abort flag, which one
// thread sets while a transfer polls it, and the slot of the running GET's socket, which
// http_abort empties. Both are plain record fields, so they are reached through atomic_ref.
#ifndef CORVANE_NET_HTTP_SESSION_H
#define CORVANE_NET_HTTP_SESSION_H

#include <atomic>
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

inline void keep_http_socket(ORVSESSION* session, platform::SocketHandle socket) {
    std::atomic_ref<int32_t>(session->internal->http_socket).store(socket);
}

// Empties the slot and hands over what it held, so that of a transfer ending and an abort
// arriving at the same time exactly one closes the socket.
inline platform::SocketHandle take_http_socket(ORVSESSION* session) {
    return std::atomic_ref<int32_t>(session->internal->http_socket)
        .exchange(platform::kNoSocket, std::memory_order_acq_rel);
}

// http_abort closes a running GET's socket from its own thread after taking the slot with an
// acquiring exchange. The GET publishes every call it completes on the socket with a releasing
// no-op on the same slot, which orders that call before such a close.
inline void publish_socket_use(ORVSESSION* session) {
    std::atomic_ref<int32_t>(session->internal->http_socket).fetch_add(0, std::memory_order_release);
}

inline int64_t now_seconds() { return platform::calendar_seconds(); }

// A deadline of 0 never passes.
inline bool deadline_passed(int32_t deadline) { return deadline != 0 && now_seconds() > deadline; }

}  // namespace net

#endif
