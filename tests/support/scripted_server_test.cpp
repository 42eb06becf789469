#include "support/scripted_server.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/thread.h"
#include "support/host_environment.h"

namespace {

using namespace std::chrono_literals;
using platform::SocketHandle;
using test_support::ScriptedServer;

constexpr auto kPatience = 20s;

// A blocking client connection to the server.
class Client {
public:
    explicit Client(const ScriptedServer& server) : socket_(platform::socket_open_tcp()) {
        connected_ = platform::socket_connect(socket_, {platform::kLoopbackHost, server.port()}) ==
                     platform::ConnectStart::kConnected;
    }
    ~Client() { platform::socket_close(socket_); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool connected() const { return connected_; }
    void send(const std::string& bytes) {
        ASSERT_EQ(platform::socket_send(socket_, bytes.data(), static_cast<int>(bytes.size())),
                  static_cast<int>(bytes.size()));
    }
    // Everything up to the server's close; last_result is what the final receive answered.
    std::string receive_all() {
        std::string bytes;
        char piece[256];
        while ((last_result_ = platform::socket_recv(socket_, piece, sizeof piece)) > 0) {
            bytes.append(piece, static_cast<size_t>(last_result_));
        }
        return bytes;
    }
    int last_result() const { return last_result_; }

private:
    SocketHandle socket_;
    bool connected_ = false;
    int last_result_ = 0;
};

class ScriptedServerTest : public ::testing::Test {
protected:
    void SetUp() override { platform::socket_startup(); }
};

TEST_F(ScriptedServerTest, RecordsTheRequestAndPlaysTheReplyInOrder) {
    const std::string request = "GET /a HTTP/1.1\r\nHost: 127.0.0.1:1\r\n\r\n";
    ScriptedServer server({{test_support::read_request(), test_support::send_bytes("HTTP/1.1 "),
                            test_support::pause_ms(20), test_support::send_bytewise("200 OK\r\n\r\n"),
                            test_support::send_bytes("body"), test_support::close_connection()}});
    EXPECT_EQ(server.url("a/b"), "http://127.0.0.1:" + std::to_string(server.port()) + "/a/b");
    Client client(server);
    ASSERT_TRUE(client.connected());
    client.send(request);
    EXPECT_EQ(client.receive_all(), "HTTP/1.1 200 OK\r\n\r\nbody");
    EXPECT_EQ(client.last_result(), 0);
    ASSERT_TRUE(server.wait_until_done(kPatience));
    EXPECT_EQ(server.requests(), std::vector<std::string>{request});
}

// Uploads in the client's form (no line break after chunk data) and in the standard form both
// end at their last chunk while the connection stays open. Each body arrives in the pieces given.
TEST_F(ScriptedServerTest, ReadsChunkedRequestsUpToTheirLastChunk) {
    const std::string head = "POST /up HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n";
    const std::vector<std::vector<std::string>> bodies = {
        {"3;\r\nabc2;\r\n\r\n0;\r\n\r\n"},
        {"3\r\nabc\r\n2\r\n\r\n\r\n0\r\n\r\n"},
        // A first piece that ends like a last chunk, but is the data of a chunk of 7 bytes.
        {"7;\r\n0;\r\n\r\n", "x0;\r\n\r\n"},
    };
    for (const std::vector<std::string>& pieces : bodies) {
        ScriptedServer server({{test_support::read_request(), test_support::send_bytes("done")}});
        Client client(server);
        ASSERT_TRUE(client.connected());
        client.send(head);
        std::string body;
        for (const std::string& piece : pieces) {
            platform::sleep_ms(20);
            client.send(piece);
            body += piece;
        }
        EXPECT_EQ(client.receive_all(), "done");
        ASSERT_TRUE(server.wait_until_done(kPatience));
        EXPECT_EQ(server.requests(), std::vector<std::string>{head + body});
    }
}

TEST_F(ScriptedServerTest, ServesConnectionsInTurnAndCanResetThem) {
    ScriptedServer server({{test_support::read_request(), test_support::reset_connection()},
                           {test_support::read_request(), test_support::send_bytes("second")}});
    {
        Client first(server);
        ASSERT_TRUE(first.connected());
        first.send("one\r\n\r\n");
        EXPECT_EQ(first.receive_all(), "");
        if (first.last_result() != 0 || !test_support::kResetMayReadAsEnd) {
            EXPECT_EQ(first.last_result(), -1);
            EXPECT_EQ(platform::socket_last_error(), platform::kSocketErrorConnectionReset);
        }
    }
    Client second(server);
    ASSERT_TRUE(second.connected());
    second.send("two\r\n\r\n");
    EXPECT_EQ(second.receive_all(), "second");
    ASSERT_TRUE(server.wait_until_done(kPatience));
    EXPECT_EQ(server.requests(), (std::vector<std::string>{"one\r\n\r\n", "two\r\n\r\n"}));
}

// A peer that closes before the blank line still has its bytes recorded.
TEST_F(ScriptedServerTest, RecordsARequestCutShortByThePeer) {
    ScriptedServer server({{test_support::read_request()}});
    {
        Client client(server);
        ASSERT_TRUE(client.connected());
        client.send("GET / HT");
    }
    ASSERT_TRUE(server.wait_until_done(kPatience));
    EXPECT_EQ(server.requests(), std::vector<std::string>{"GET / HT"});
}

TEST_F(ScriptedServerTest, StopsWhenNobodyEverConnects) {
    auto server = std::make_unique<ScriptedServer>(
        std::vector<test_support::ConnectionScript>{{test_support::pause_ms(60000)}});
    EXPECT_FALSE(server->wait_until_done(50ms));
    server.reset();
}

TEST_F(ScriptedServerTest, StopsInTheMiddleOfALongPause) {
    auto server = std::make_unique<ScriptedServer>(
        std::vector<test_support::ConnectionScript>{{test_support::pause_ms(600000)}});
    Client client(*server);
    ASSERT_TRUE(client.connected());
    server.reset();
    EXPECT_EQ(client.receive_all(), "");
}

}  // namespace
