// The library's session server is a build setting (127.0.0.1:4077), while the demo's ad server
// runs on a free port. The relay listens on the session server's port and hands each request on
// to the ad server, whose answer then sends every later request straight to the ad server.
#ifndef CORVANE_DEMO_SESSION_RELAY_H
#define CORVANE_DEMO_SESSION_RELAY_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "platform/socket.h"

class SessionRelay {
public:
    // Null when the listening port cannot be had (another program holds it).
    static std::unique_ptr<SessionRelay> start(uint16_t listen_port, uint16_t server_port);
    ~SessionRelay();
    SessionRelay(const SessionRelay&) = delete;
    SessionRelay& operator=(const SessionRelay&) = delete;

    int requests_relayed() const { return relayed_.load(); }

private:
    SessionRelay(platform::SocketHandle listener, uint16_t server_port);
    void serve();
    void relay(platform::SocketHandle client);

    const platform::SocketHandle listener_;
    const uint16_t server_port_;
    std::atomic<bool> stop_{false};
    std::atomic<int> relayed_{0};
    std::thread thread_;
};

#endif
