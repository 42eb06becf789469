// An in-process loopback server that plays scripted connections, for protocol tests that need
// exact bytes, pauses, early closes and resets. One thread serves the connections in order;
// each connection runs its own list of steps and every request read is recorded.
#ifndef CORVANE_TESTS_SUPPORT_SCRIPTED_SERVER_H
#define CORVANE_TESTS_SUPPORT_SCRIPTED_SERVER_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/socket.h"
#include "support/loopback_listener.h"

namespace test_support {

struct ScriptStep {
    enum class Kind {
        kSend,          // bytes in one send
        kSendBytewise,  // bytes, one send per byte
        kSendUrgent,    // the first byte as out-of-band data
        kPause,         // wait milliseconds
        kWaitUntil,     // wait until the condition holds
        kReadRequest,   // read a request and record it
        kClose,         // orderly close
        kReset,         // close with a reset
    };
    Kind kind;
    std::string bytes;
    int milliseconds = 0;
    std::function<bool()> condition = {};
};

ScriptStep send_bytes(std::string bytes);
ScriptStep send_bytewise(std::string bytes);
ScriptStep send_urgent(char byte);
ScriptStep pause_ms(int milliseconds);
// Waits until the condition, which another thread makes true, holds (polled).
ScriptStep wait_until(std::function<bool()> condition);
// Reads up to the blank line that ends the head; a chunked request also up to its last chunk.
// The peer closing first ends the read too; whatever arrived is recorded.
ScriptStep read_request();
ScriptStep close_connection();
ScriptStep reset_connection();

// One accepted connection's steps; the connection is closed after the last one.
using ConnectionScript = std::vector<ScriptStep>;

class ScriptedServer {
public:
    // Listens on 127.0.0.1 with an ephemeral port and starts serving at once.
    explicit ScriptedServer(std::vector<ConnectionScript> connections);
    // Stops at once, also when a connection never came or is still being served.
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    uint16_t port() const { return listener_.port(); }
    // "http://127.0.0.1:<port>/<path>"
    std::string url(std::string_view path) const { return listener_.url(path); }

    // True once every script has run to its end, false when the timeout came first.
    bool wait_until_done(std::chrono::milliseconds timeout);
    // Every recorded request so far, in the order read.
    std::vector<std::string> requests() const;

private:
    void serve();
    void run_script(platform::SocketHandle connection, const ConnectionScript& script);
    std::string read_one_request(platform::SocketHandle connection);
    bool stopping() const { return stop_.load(); }
    // Sleeps, but returns early (false) when the server is stopping.
    bool sleep_unless_stopped(std::chrono::milliseconds duration);

    const std::vector<ConnectionScript> connections_;
    const LoopbackListener listener_{"scripted server: cannot listen on loopback"};

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> requests_;
    bool done_ = false;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace test_support

#endif
