// The server listening on an ephemeral loopback port over the fixture's data directory, and a
// raw client that sends exact bytes to it.
#ifndef CORVANE_TESTS_SERVER_RUNNING_SERVER_H
#define CORVANE_TESTS_SERVER_RUNNING_SERVER_H

#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "http_server.h"
#include "platform/socket.h"
#include "server_fixture.h"

namespace server_test {

class RunningServerTest : public ServerTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // Restarts the server with other limits.
    void restart(const server::ServerLimits& limits);

    std::string url(const std::string& path) const;
    // Waits, at most a generous while, until the condition on the store's figures holds.
    bool eventually(const std::function<bool(const server::Figures&)>& condition);

    std::ostringstream log_;
    std::unique_ptr<server::HttpServer> http_;
    uint16_t port_ = 0;
};

// One connection to 127.0.0.1:port.
class RawClient {
public:
    explicit RawClient(uint16_t port);
    ~RawClient();
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return socket_ != platform::kNoSocket; }
    bool send(std::string_view bytes);
    // Everything until the server closes (or a generous time passes).
    std::string read_to_end();
    // At most that many bytes, as soon as some come; nothing at the end (or after a generous time).
    std::string read_some(size_t most);
    // The status of a reply read to its end; 0 when none came.
    int status();
    void close();

private:
    platform::SocketHandle socket_ = platform::kNoSocket;
};

// The request head of the library's upload.
std::string upload_head(int32_t user);
// The client's chunk form of the body ("%x;\r\n" and the bytes, no line break) in pieces of the
// size given, each chunk a separate text; the last is "0;\r\n\r\n".
std::vector<std::string> client_chunks(const std::string& body, size_t piece = 1024);
// All of them in one text.
std::string client_form(const std::string& body, size_t piece = 1024);

}  // namespace server_test

#endif
