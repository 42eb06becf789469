// A stand-in for the session server while the demo runs: it answers every session handshake on
// one loopback port with a fixed answer and nothing else. The full development server takes its
// place when it is running on that port.
#ifndef CORVANE_DEMO_HANDSHAKE_ENDPOINT_H
#define CORVANE_DEMO_HANDSHAKE_ENDPOINT_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "platform/socket.h"

class HandshakeEndpoint {
public:
    // Null when the port cannot be had (another server holds it).
    static std::unique_ptr<HandshakeEndpoint> start(uint16_t port, std::string answer);
    ~HandshakeEndpoint();
    HandshakeEndpoint(const HandshakeEndpoint&) = delete;
    HandshakeEndpoint& operator=(const HandshakeEndpoint&) = delete;

    int handshakes_answered() const { return answered_.load(); }

private:
    HandshakeEndpoint(platform::SocketHandle listener, std::string answer);
    void serve();
    void answer(platform::SocketHandle connection);

    const platform::SocketHandle listener_;
    const std::string reply_;
    std::atomic<bool> stop_{false};
    std::atomic<int> answered_{0};
    std::thread thread_;
};

#endif
