#include "platform/socket.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>

#include "joined_thread.h"
#include "platform/sendable_file.h"
#include "platform/socket_test_calls.h"
#include "support/case_name.h"
#include "support/host_environment.h"

namespace {

using namespace std::chrono_literals;
using platform::ConnectStart;
using platform::Ipv4Address;
using platform::kNoSocket;
using platform::SocketHandle;
using platform::WaitResult;
using platform_test::elapsed_ms;
using platform_test::JoinedThread;

constexpr auto kPatience = std::chrono::milliseconds(platform_test::kPatienceMs);

// Closes the socket it holds unless released first.
class OwnedSocket {
public:
    explicit OwnedSocket(SocketHandle socket = kNoSocket) : socket_(socket) {}
    ~OwnedSocket() { reset(); }
    OwnedSocket(const OwnedSocket&) = delete;
    OwnedSocket& operator=(const OwnedSocket&) = delete;

    SocketHandle get() const { return socket_; }
    SocketHandle release() { return std::exchange(socket_, kNoSocket); }
    void reset(SocketHandle socket = kNoSocket) {
        if (socket_ != kNoSocket) platform::socket_close(socket_);
        socket_ = socket;
    }

private:
    SocketHandle socket_;
};

// Its helpers are public so that the rows of the error table can use them.
class SocketTest : public ::testing::Test {
public:
    void SetUp() override {
        platform::socket_startup();
        descriptors_before_ = test_support::open_descriptor_count();
    }
    // Every case must leave no socket open, on its failure paths as well.
    void TearDown() override {
        listener_.reset();
        client_.reset();
        server_.reset();
        if (descriptors_before_ >= 0) {
            EXPECT_EQ(test_support::open_descriptor_count(), descriptors_before_);
        }
    }

    // A listener on loopback with an ephemeral port.
    uint16_t listen() {
        listener_.reset(platform::socket_listen(Ipv4Address{platform::kLoopbackHost, 0}));
        EXPECT_NE(listener_.get(), kNoSocket);
        Ipv4Address bound{};
        EXPECT_TRUE(platform::socket_local_address(listener_.get(), &bound));
        EXPECT_EQ(bound.host, platform::kLoopbackHost);
        EXPECT_NE(bound.port, 0);
        return bound.port;
    }

    // A port on which nothing listens any more.
    uint16_t closed_port() {
        const uint16_t port = listen();
        listener_.reset();
        return port;
    }

    // client_ and server_ become the two ends of one loopback connection.
    void connect_pair() {
        const uint16_t port = listen();
        client_.reset(platform::socket_open_tcp());
        ASSERT_NE(client_.get(), kNoSocket);
        ASSERT_EQ(platform::socket_connect(client_.get(), {platform::kLoopbackHost, port}),
                  ConnectStart::kConnected);
        server_.reset(platform::socket_accept(listener_.get(), kPatience));
        ASSERT_NE(server_.get(), kNoSocket);
    }

    std::string receive(SocketHandle socket, int length) {
        std::string bytes(static_cast<size_t>(length), '\0');
        int got = 0;
        while (got < length) {
            const int count = platform::socket_recv(socket, bytes.data() + got, length - got);
            if (count <= 0) break;
            got += count;
        }
        bytes.resize(static_cast<size_t>(got));
        return bytes;
    }

    OwnedSocket listener_;
    OwnedSocket client_;
    OwnedSocket server_;

private:
    int descriptors_before_ = -1;
};

TEST_F(SocketTest, BytesTravelBothWaysAndAnOrderlyCloseReadsAsZero) {
    connect_pair();
    ASSERT_EQ(platform::socket_send(client_.get(), "request", 7), 7);
    EXPECT_EQ(receive(server_.get(), 7), "request");
    ASSERT_EQ(platform::socket_send(server_.get(), "reply", 5), 5);
    EXPECT_EQ(receive(client_.get(), 5), "reply");

    server_.reset();
    char byte;
    EXPECT_EQ(platform::socket_recv(client_.get(), &byte, 1), 0);
}

TEST_F(SocketTest, ReadinessFollowsTheDataAndTimesOutWithoutIt) {
    connect_pair();
    EXPECT_EQ(platform::socket_wait_writable(client_.get(), 0us), WaitResult::kReady);

    WaitResult idle = WaitResult::kError;
    const double waited = elapsed_ms([&] {
        idle = platform::socket_wait_readable(client_.get(),
                                              std::chrono::milliseconds(platform_test::kShortTimeoutMs));
    });
    EXPECT_EQ(idle, WaitResult::kTimeout);
    EXPECT_GE(waited, platform_test::kShortTimeoutFloorMs);

    ASSERT_EQ(platform::socket_send(server_.get(), "x", 1), 1);
    EXPECT_EQ(platform::socket_wait_readable(client_.get(), kPatience), WaitResult::kReady);
}

TEST_F(SocketTest, NonblockingConnectCompletesThroughTheWritableWait) {
    const uint16_t port = listen();
    client_.reset(platform::socket_open_tcp());
    ASSERT_TRUE(platform::socket_set_nonblocking(client_.get(), true));
    const ConnectStart start = platform::socket_connect(client_.get(), {platform::kLoopbackHost, port});
    ASSERT_NE(start, ConnectStart::kFailed);
    if (start == ConnectStart::kInProgress) {
        EXPECT_EQ(platform::socket_wait_writable(client_.get(), kPatience), WaitResult::kReady);
    }
    EXPECT_EQ(platform::socket_pending_error(client_.get()), 0);

    ASSERT_TRUE(platform::socket_set_nonblocking(client_.get(), false));
    server_.reset(platform::socket_accept(listener_.get(), kPatience));
    ASSERT_NE(server_.get(), kNoSocket);
    ASSERT_EQ(platform::socket_send(client_.get(), "ok", 2), 2);
    EXPECT_EQ(receive(server_.get(), 2), "ok");
}

// The client polls its connect in very short waits; a refusal must show in the first of them
// that follows the answer, not only when the client's timeout runs out.
TEST_F(SocketTest, RefusedConnectIsReportedAtOnceThroughThePendingError) {
    const uint16_t port = closed_port();
    client_.reset(platform::socket_open_tcp());
    ASSERT_TRUE(platform::socket_set_nonblocking(client_.get(), true));
    const ConnectStart start = platform::socket_connect(client_.get(), {platform::kLoopbackHost, port});
    if (start == ConnectStart::kFailed) {
        EXPECT_EQ(platform::socket_last_error(), platform::kSocketErrorConnectionRefused);
        return;
    }
    ASSERT_EQ(start, ConnectStart::kInProgress);
    WaitResult ready = WaitResult::kTimeout;
    const auto give_up = std::chrono::steady_clock::now() + kPatience;
    while (ready == WaitResult::kTimeout && std::chrono::steady_clock::now() < give_up) {
        ready = platform::socket_wait_writable(client_.get(), 200us);
    }
    ASSERT_EQ(ready, WaitResult::kReady);
    EXPECT_EQ(platform::socket_pending_error(client_.get()), platform::kSocketErrorConnectionRefused);
}

TEST_F(SocketTest, CloseFromAnotherThreadWakesABlockedReadableWait) {
    connect_pair();
    const SocketHandle waited_on = client_.release();
    WaitResult woken = WaitResult::kTimeout;
    double waited = 0;
    {
        JoinedThread waiter([&] {
            waited = elapsed_ms([&] { woken = platform::socket_wait_readable(waited_on, kPatience); });
        });
        platform::sleep_ms(100);
        EXPECT_TRUE(platform::socket_close(waited_on));
    }
    EXPECT_NE(woken, WaitResult::kTimeout);
    EXPECT_LT(waited, 10000.0);
}

TEST_F(SocketTest, AcceptGivesUpAfterItsTimeout) {
    listen();
    EXPECT_EQ(platform::socket_accept(listener_.get(),
                                      std::chrono::milliseconds(platform_test::kShortTimeoutMs)),
              kNoSocket);
}

// A server that closed its connections first leaves them waiting out their time on its port; a
// server started again right after must still get that port (a fixed one, such as the session
// server's), while a port that is listened on stays refused (ListenOnAPortInUse below).
TEST_F(SocketTest, APortWhoseServerClosedItsConnectionsFirstCanBeListenedOnAgain) {
    connect_pair();
    Ipv4Address bound{};
    ASSERT_TRUE(platform::socket_local_address(listener_.get(), &bound));
    server_.reset();
    char byte;
    ASSERT_EQ(platform::socket_wait_readable(client_.get(), kPatience), WaitResult::kReady);
    ASSERT_EQ(platform::socket_recv(client_.get(), &byte, 1), 0);
    client_.reset();
    listener_.reset();
    listener_.reset(platform::socket_listen(bound));
    EXPECT_NE(listener_.get(), kNoSocket) << "error " << platform::socket_last_error();
}

// Each row provokes one failure and returns the error number read directly after it; every
// target must report the Windows Sockets number.
struct ErrorCase {
    const char* name;
    std::function<int(SocketTest&)> provoke;
    int expected;
};

class SocketErrorTest : public SocketTest, public ::testing::WithParamInterface<ErrorCase> {};

constexpr int kCallSucceeded = -2;

int last_error_if(bool failed) { return failed ? platform::socket_last_error() : kCallSucceeded; }

const ErrorCase kErrorCases[] = {
    {"ReceiveWithNothingToRead",
     [](SocketTest& self) {
         self.connect_pair();
         platform::socket_set_nonblocking(self.client_.get(), true);
         char byte;
         return last_error_if(platform::socket_recv(self.client_.get(), &byte, 1) < 0);
     },
     platform::kSocketErrorWouldBlock},
    {"ReceiveOnUnconnectedSocket",
     [](SocketTest& self) {
         self.client_.reset(platform::socket_open_tcp());
         char byte;
         return last_error_if(platform::socket_recv(self.client_.get(), &byte, 1) < 0);
     },
     platform::kSocketErrorNotConnected},
    {"BlockingConnectToClosedPort",
     [](SocketTest& self) {
         const uint16_t port = self.closed_port();
         self.client_.reset(platform::socket_open_tcp());
         return last_error_if(
             platform::socket_connect(self.client_.get(), {platform::kLoopbackHost, port}) ==
             ConnectStart::kFailed);
     },
     platform::kSocketErrorConnectionRefused},
    {"ConnectWhenConnected",
     [](SocketTest& self) {
         self.connect_pair();
         Ipv4Address peer{};
         platform::socket_local_address(self.server_.get(), &peer);
         return last_error_if(platform::socket_connect(self.client_.get(), peer) == ConnectStart::kFailed);
     },
     10056},
    {"ListenOnAPortInUse",
     [](SocketTest& self) {
         const uint16_t port = self.listen();
         const SocketHandle second = platform::socket_listen({platform::kLoopbackHost, port});
         const int error = last_error_if(second == kNoSocket);
         if (second != kNoSocket) platform::socket_close(second);
         return error;
     },
     10048},
    // The server resets; the client reads the reset, then sends into it (which must not raise
    // a signal that ends the process).
    {"ReceiveAfterPeerReset",
     [](SocketTest& self) {
         self.connect_pair();
         platform::socket_close_with_reset(self.server_.release());
         platform::socket_wait_readable(self.client_.get(), kPatience);
         char byte;
         const int received = platform::socket_recv(self.client_.get(), &byte, 1);
         if (received == 0 && test_support::kResetMayReadAsEnd) {
             return platform::kSocketErrorConnectionReset;
         }
         return last_error_if(received < 0);
     },
     platform::kSocketErrorConnectionReset},
    {"SendAfterPeerReset",
     [](SocketTest& self) {
         self.connect_pair();
         platform::socket_close_with_reset(self.server_.release());
         platform::socket_wait_readable(self.client_.get(), kPatience);
         char byte;
         platform::socket_recv(self.client_.get(), &byte, 1);
         return last_error_if(platform::socket_send(self.client_.get(), "x", 1) < 0);
     },
     platform::kSocketErrorConnectionReset},
    {"WaitOnClosedHandle",
     [](SocketTest&) {
         const SocketHandle gone = platform::socket_open_tcp();
         platform::socket_close(gone);
         return last_error_if(platform::socket_wait_readable(gone, 0us) == WaitResult::kError);
     },
     platform::kSocketErrorNotSocket},
};

TEST_P(SocketErrorTest, ReportsTheWindowsSocketsNumber) {
    EXPECT_EQ(GetParam().provoke(*this), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Failures, SocketErrorTest, ::testing::ValuesIn(kErrorCases),
                         test_support::ByCaseName());

struct DottedCase {
    const char* text;
    bool valid;
    uint32_t host;
};

class DottedAddressTest : public ::testing::TestWithParam<DottedCase> {};

TEST_P(DottedAddressTest, ReadsLikeInetAddr) {
    uint32_t host = 0;
    ASSERT_EQ(platform::ipv4_from_dotted(GetParam().text, &host), GetParam().valid);
    if (GetParam().valid) {
        EXPECT_EQ(host, GetParam().host);
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, DottedAddressTest,
                         ::testing::Values(DottedCase{"127.0.0.1", true, 0x7F000001},
                                           DottedCase{"10.20.30.40", true, 0x0A141E28},
                                           DottedCase{"0.0.0.0", true, 0},
                                           DottedCase{"255.255.255.254", true, 0xFFFFFFFE},
                                           DottedCase{"255.255.255.255", false, 0},
                                           DottedCase{"1.2.3.256", false, 0},
                                           DottedCase{"localhost", false, 0}, DottedCase{"", false, 0}));

TEST(ResolveTest, DottedHostsNeedNoLookupAndNamesGiveTheirIpv4Address) {
    platform::socket_startup();
    Ipv4Address address{};
    ASSERT_TRUE(platform::resolve_ipv4("127.0.0.1", 4077, &address));
    EXPECT_EQ(address.host, platform::kLoopbackHost);
    EXPECT_EQ(address.port, 4077);

    // Answered from the hosts file: no query leaves the machine.
    ASSERT_TRUE(platform::resolve_ipv4("localhost", 80, &address));
    EXPECT_EQ(address.host, platform::kLoopbackHost);
    EXPECT_EQ(address.port, 80);
}

// A scratch folder of files to send.
class SendableFileTest : public SocketTest {
public:
    void SetUp() override {
        SocketTest::SetUp();
        folder_ = std::filesystem::temp_directory_path() /
                  ("corvane-sendable-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directory(folder_);
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
        SocketTest::TearDown();
    }
    std::filesystem::path write(const std::string& name, const std::string& bytes) const {
        std::ofstream(folder_ / name, std::ios::binary) << bytes;
        return folder_ / name;
    }

    std::filesystem::path folder_;
};

TEST_F(SendableFileTest, SendsTheSpanAskedForAndNothingPastTheEnd) {
    std::string bytes(300000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7919) >> 3);
    platform::SendableFile file;
    ASSERT_TRUE(file.open(write("content.bik", bytes).u16string().c_str()));
    EXPECT_EQ(file.size(), bytes.size());
    connect_pair();
    ASSERT_TRUE(platform::socket_set_nonblocking(server_.get(), true));
    // Sent in the pieces the socket takes, read as they come so that it takes more.
    const uint64_t first = 1000, length = 200000;
    std::string received;
    for (uint64_t at = first; at < first + length;) {
        const int64_t sent = file.send_to(server_.get(), at, first + length - at);
        ASSERT_NE(sent, platform::kFileSendFailed);
        ASSERT_NE(sent, 0);
        if (sent > 0) at += static_cast<uint64_t>(sent);
        char piece[65536];
        if (platform::socket_wait_readable(client_.get(), 0ms) == WaitResult::kReady) {
            const int count = platform::socket_recv(client_.get(), piece, sizeof piece);
            ASSERT_GT(count, 0);
            received.append(piece, static_cast<size_t>(count));
        }
    }
    received += receive(client_.get(), static_cast<int>(length - received.size()));
    EXPECT_TRUE(received == bytes.substr(first, length));
    EXPECT_EQ(file.send_to(server_.get(), bytes.size(), 10), 0);
}

#ifndef _WIN32
// A reader that resets the connection mid-download makes the sends fail, and raises no broken-pipe
// signal: that would end the process, a whole server for one impatient client.
TEST_F(SendableFileTest, SendingToAPeerThatLeftFailsWithoutEndingTheProcess) {
    platform::SendableFile file;
    ASSERT_TRUE(file.open(write("content.bik", std::string(100000, 'c')).u16string().c_str()));
    connect_pair();
    ASSERT_TRUE(platform::socket_set_nonblocking(server_.get(), true));
    ASSERT_TRUE(platform::socket_close_with_reset(client_.release()));
    // The reset arrives in its own time; every send after it fails.
    int failed = 0;
    for (int turn = 0; turn < 2000 && failed < 3; ++turn) {
        const int64_t sent = file.send_to(server_.get(), 0, 100000);
        if (sent == platform::kFileSendFailed) {
            ++failed;
        } else {
            std::this_thread::sleep_for(1ms);
        }
    }
    EXPECT_EQ(failed, 3);
}
#endif

// What is no regular file is refused, and opening it does not wait (a FIFO would, for a writer).
TEST_F(SendableFileTest, OpensOnlyARegularFileItself) {
    write("plain.bik", "x");
    std::filesystem::create_directory(folder_ / "folder.bik");
    struct Case {
        const char* name;
        bool opens;
    };
    std::vector<Case> cases = {{"plain.bik", true}, {"folder.bik", false}, {"missing.bik", false}};
#ifndef _WIN32
    std::filesystem::create_symlink(folder_ / "plain.bik", folder_ / "link.bik");
    ASSERT_EQ(std::system(("mkfifo '" + (folder_ / "fifo.bik").string() + "'").c_str()), 0);
    cases.push_back({"link.bik", false});
    cases.push_back({"fifo.bik", false});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::SendableFile file;
        EXPECT_EQ(file.open((folder_ / c.name).u16string().c_str()), c.opens);
        EXPECT_EQ(file.is_open(), c.opens);
    }
}

}  // namespace
