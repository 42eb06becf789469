// An in-process session server on loopback for session tests: it answers handshakes the way each
// test says, serves package files (honouring If-Modified-Since) and records every request. One
// thread serves the connections one after another, one request each.
#ifndef CORVANE_TESTS_SUPPORT_FAKE_SESSION_SERVER_H
#define CORVANE_TESTS_SUPPORT_FAKE_SESSION_SERVER_H

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/socket.h"
#include "support/loopback_listener.h"

namespace test_support {

struct SeenRequest {
    std::string method;
    std::string target;  // path and query as sent
    std::string head;    // the whole head, request line included
};

class FakeSessionServer {
public:
    // Listens on 127.0.0.1 with an ephemeral port. Until told otherwise, handshakes are answered
    // with message_id 500 and an empty body, and every other path gives 404.
    FakeSessionServer();
    ~FakeSessionServer();
    FakeSessionServer(const FakeSessionServer&) = delete;
    FakeSessionServer& operator=(const FakeSessionServer&) = delete;

    uint16_t port() const { return listener_.port(); }
    // "http://127.0.0.1:<port>/<path>"
    std::string url(std::string_view path) const { return listener_.url(path); }

    // The reply to requests whose query carries MessageId=100.
    void answer_handshake(int32_t message_id, std::string body);
    // Serves bytes at "/<path>"; a request whose If-Modified-Since is not before last_modified
    // (seconds since 1970) gets 304 without a body.
    void serve_file(std::string path, std::vector<uint8_t> bytes, int64_t last_modified);

    std::vector<SeenRequest> requests() const;
    std::vector<SeenRequest> handshakes() const;

private:
    struct File {
        std::vector<uint8_t> bytes;
        int64_t last_modified;
    };

    void serve();
    void answer(platform::SocketHandle connection);
    std::string reply_to(const SeenRequest& request);

    const LoopbackListener listener_{"fake session server: cannot listen on loopback"};
    mutable std::mutex mutex_;
    int32_t handshake_message_id_ = 500;
    std::string handshake_body_;
    std::map<std::string, File> files_;
    std::vector<SeenRequest> requests_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The seconds since 1970 of an If-Modified-Since text in the client's form
// ("Thu Jan 01 00:00:00 1970") or the usual HTTP form ("Thu, 01 Jan 1970 00:00:00 GMT");
// -1 when it is neither.
int64_t parse_http_time(std::string_view text);

}  // namespace test_support

#endif
