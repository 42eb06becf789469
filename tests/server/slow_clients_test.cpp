// Clients that hold connections without finishing a request: trickled headers, trickled upload
// bodies and many connections from one address must leave the server to everyone else.
#include <gtest/gtest.h>

// Boost.Asio's awaitable header uses std::exchange without including <utility> under C++20.
#include <utility>

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <iostream>
#include <memory>
#include <thread>
#include <vector>

#include "running_server.h"

namespace server_test {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

constexpr int kSlowConnections = 256;
constexpr int kHandshakes = 50;

// Connections from 127.0.0.2 and upward (so that the cap per address leaves them be), each
// sending its opening bytes and then one byte every tick until the test ends.
class SlowClients {
public:
    SlowClients(uint16_t port, int count, int per_address, const std::string& opening, char trickle) {
        for (int i = 0; i < count; ++i) {
            auto socket = std::make_unique<tcp::socket>(io_);
            boost::system::error_code error;
            socket->open(tcp::v4(), error);
            socket->bind({asio::ip::address_v4(0x7f000002u + static_cast<uint32_t>(i / per_address)), 0},
                         error);
            socket->connect({asio::ip::address_v4::loopback(), port}, error);
            if (!error) asio::write(*socket, asio::buffer(opening), error);
            if (!error) sockets_.push_back(std::move(socket));
        }
        trickler_ = std::thread([this, trickle] {
            while (!done_) {
                for (auto& socket : sockets_) {
                    boost::system::error_code ignored;
                    socket->send(asio::buffer(&trickle, 1), 0, ignored);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
            }
        });
    }
    ~SlowClients() {
        done_ = true;
        trickler_.join();
    }
    size_t opened() const { return sockets_.size(); }

private:
    asio::io_context io_;
    std::vector<std::unique_ptr<tcp::socket>> sockets_;
    std::atomic<bool> done_{false};
    std::thread trickler_;
};

class SlowClientTest : public RunningServerTest {
protected:
    int handshake_status() {
        RawClient client(port_);
        client.send("GET /?MessageId=100&ApplicationId=317 HTTP/1.1\r\nHost: x\r\n\r\n");
        return client.status();
    }
};

// The time limits are far longer than the test: only closing the connections whose request has
// not come whole makes room for the handshakes.
TEST_P(SlowClientTest, TwoHundredFiftySixSlowConnectionsLeaveTheHandshakesServed) {
    server::ServerLimits limits;
    limits.header_time = std::chrono::seconds(60);
    limits.body_grace = std::chrono::seconds(60);
    restart(limits);
    const struct {
        const char* name;
        std::string opening;
        char trickle;
    } cases[] = {
        {"headers", "GET /?MessageId=100&ApplicationId=317 HTTP/1.1\r\nX-Slow: ", 'a'},
        {"upload bodies", upload_head(1) + "fff;\r\n", 'a'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SlowClients slow(port_, kSlowConnections, 32, c.opening, c.trickle);
        ASSERT_EQ(slow.opened(), static_cast<size_t>(kSlowConnections));
        int served = 0;
        for (int i = 0; i < kHandshakes; ++i) served += handshake_status() == 200 ? 1 : 0;
        std::cout << "[ figures  ] slow " << c.name << ": " << served << " of " << kHandshakes
                  << " handshakes served\n";
        EXPECT_GE(served, kHandshakes * 9 / 10);
    }
}

// Which of an address's connections is the one refused depends on the order the serving threads
// accept them in, not on the order they came: that the address gets its share and no more does not.
TEST_P(SlowClientTest, OneAddressGetsItsShareAndTheOthersAreServed) {
    server::ServerLimits limits;
    limits.max_per_address = 4;
    restart(limits);
    asio::io_context io;
    const auto greedy_connection = [&](const std::string& opening) {
        auto socket = std::make_unique<tcp::socket>(io);
        socket->open(tcp::v4());
        socket->bind({asio::ip::address_v4(0x7f000002u), 0});
        socket->connect({asio::ip::address_v4::loopback(), port_});
        asio::write(*socket, asio::buffer(opening));
        return socket;
    };
    const auto reply_of = [](tcp::socket& socket) {
        std::string reply(12, '\0');
        boost::system::error_code error;
        asio::read(socket, asio::buffer(reply), error);
        return reply;
    };
    std::vector<std::unique_ptr<tcp::socket>> greedy;
    for (int i = 0; i < 5; ++i) greedy.push_back(greedy_connection("GET / HTTP/1.1\r\n"));
    tcp::socket* answered = nullptr;
    for (const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         answered == nullptr && std::chrono::steady_clock::now() < give_up;) {
        for (const auto& socket : greedy) {
            if (socket->available() > 0) answered = socket.get();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_NE(answered, nullptr);
    EXPECT_EQ(reply_of(*answered), "HTTP/1.1 503");
    // The other four hold the share: a later connection of the address is refused, another served.
    const auto later = greedy_connection("GET /?MessageId=100&ApplicationId=317 HTTP/1.1\r\n\r\n");
    EXPECT_EQ(reply_of(*later), "HTTP/1.1 503");
    EXPECT_EQ(handshake_status(), 200);
}

TEST_P(SlowClientTest, AnUploadTrickledBelowTheRateIsCutAfterItsGrace) {
    server::ServerLimits limits;
    limits.body_grace = std::chrono::milliseconds(200);
    restart(limits);
    SlowClients slow(port_, 1, 1, upload_head(1) + "fff;\r\n", 'a');
    EXPECT_TRUE(eventually([](const server::Figures& figures) { return figures.cut_uploads == 1; }));
}

// The limits are the connections', whatever the store.
CORVANE_ON_SQLITE(SlowClientTest);

}  // namespace
}  // namespace server_test
