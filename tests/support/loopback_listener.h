// The listening end of the in-process loopback servers: an ephemeral port on 127.0.0.1, and the
// accept that a serving thread waits in until it is told to stop.
#ifndef CORVANE_TESTS_SUPPORT_LOOPBACK_LISTENER_H
#define CORVANE_TESTS_SUPPORT_LOOPBACK_LISTENER_H

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/socket.h"

namespace test_support {

class LoopbackListener {
public:
    // Throws std::runtime_error with the failure text when no port can be had.
    explicit LoopbackListener(const char* failure);
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    uint16_t port() const { return port_; }
    // "http://127.0.0.1:<port>/<path>"
    std::string url(std::string_view path) const;

    // The next connection, with small writes sent at once; kNoSocket once stop is set. The
    // waits are short, so that a stop is seen promptly.
    platform::SocketHandle accept(const std::atomic<bool>& stop) const;

private:
    platform::SocketHandle socket_ = platform::kNoSocket;
    uint16_t port_ = 0;
};

// A loopback port that nothing listened on a moment ago: connections to it are refused, so a
// client pointed at it fails at once.
uint16_t unused_loopback_port();

}  // namespace test_support

#endif
