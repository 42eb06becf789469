// The abort flag, http_abort from another thread, deadlines and timeouts that pass, and the
// socket error reporting. Waits are ordered by what the test can observe (a socket in place, a
// request recorded, a file created) and bounded generously.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "http_test_support.h"
#include "net/http.h"
#include "net/http_connection.h"
#include "platform/clock.h"
#include "platform/socket_test_calls.h"
#include "support/case_name.h"
#include "support/loopback_listener.h"
#include "support/polling.h"
#include "support/scripted_server.h"

namespace {

using namespace std::chrono_literals;
using test_support::ScriptedServer;

constexpr auto kPatience = 30s;
// Longer than any test may take: a server that pauses this long only ends by being stopped.
constexpr int kForeverMs = 120000;

int32_t now() { return static_cast<int32_t>(platform::calendar_seconds()); }

bool eventually(const std::function<bool()>& condition) {
    return test_support::poll_until(condition, kPatience);
}

// Aborts the session's transfer from a thread of its own once ready() holds.
class Aborter {
public:
    Aborter(http_test::TestSession& session, std::function<bool()> ready)
        : thread_([&session, ready = std::move(ready), this] {
              found_ready_ = eventually(ready);
              // Give the transfer time to enter its wait; it must end there, not after it.
              std::this_thread::sleep_for(100ms);
              net::http_abort(session.get());
          }) {}
    ~Aborter() {
        if (thread_.joinable()) thread_.join();
    }
    bool found_ready() {
        if (thread_.joinable()) thread_.join();
        return found_ready_;
    }

private:
    std::atomic<bool> found_ready_{false};
    std::thread thread_;
};

// A loopback listener whose queue of unaccepted connections is full, so that a further
// connect neither completes nor fails: the one way to hold a connect open on loopback.
class FullListener {
public:
    FullListener() {
        listener_ = platform::socket_listen({platform::kLoopbackHost, 0});
        platform::Ipv4Address bound{};
        if (listener_ == platform::kNoSocket || !platform::socket_local_address(listener_, &bound)) return;
        address_ = bound;
        for (int i = 0; i < 20000 && !full_; ++i) {
            const platform::SocketHandle filler = platform::socket_open_tcp();
            if (filler == platform::kNoSocket) break;
            fillers_.push_back(filler);
            platform::socket_set_nonblocking(filler, true);
            platform::socket_connect(filler, address_);
            full_ = platform::socket_wait_writable(filler, std::chrono::milliseconds(200)) ==
                    platform::WaitResult::kTimeout;
        }
    }
    ~FullListener() {
        for (platform::SocketHandle filler : fillers_) platform::socket_close(filler);
        if (listener_ != platform::kNoSocket) platform::socket_close(listener_);
    }
    bool full() const { return full_; }
    uint16_t port() const { return address_.port; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(address_.port) + "/x"; }

private:
    platform::SocketHandle listener_ = platform::kNoSocket;
    platform::Ipv4Address address_{};
    std::vector<platform::SocketHandle> fillers_;
    bool full_ = false;
};

class HttpAbort : public http_test::DescriptorCheckedTest<> {
protected:
    int32_t get_buffer(const std::string& url, int32_t timeout, int32_t deadline) {
        return net::get_http_buffer(session_.get(), url.c_str(), &header_, buffer_, sizeof buffer_,
                                    &received_, timeout, deadline);
    }
    int32_t get_file(const std::string& url, int32_t timeout, int32_t resume_offset, int32_t deadline) {
        return net::get_http_file(session_.get(), url.c_str(), &header_, files_.path("f").c_str(), 0,
                                  timeout, resume_offset, deadline);
    }
    bool socket_in_place() { return std::atomic_ref(session_.internal().http_socket).load() != -1; }
    void expect_at_rest() {
        EXPECT_EQ(session_.internal().http_abort_request, 0);
        EXPECT_EQ(session_.internal().http_socket, -1);
    }

    http_test::TestSession session_;
    http_test::ScratchFiles files_;
    net::HTTPHEADER header_{};
    char buffer_[4096];
    int32_t received_ = -1;
};

TEST_F(HttpAbort, PendingFlagEndsTheNextGetBeforeItConnects) {
    ScriptedServer server({{test_support::read_request()}});
    for (int transfer = 0; transfer < 2; ++transfer) {
        net::http_abort(session_.get());
        EXPECT_EQ(session_.internal().http_abort_request, 1);
        EXPECT_EQ(transfer == 0 ? get_buffer(server.url("x"), 10, 0) : get_file(server.url("x"), 10, 0, 0),
                  -14);
        expect_at_rest();
    }
    EXPECT_TRUE(session_.lines().empty());
    EXPECT_FALSE(files_.exists("f"));
}

TEST_F(HttpAbort, AnAbortOfWhatIsInFlightLeavesTheNextTransferAlone) {
    // A game that stops cuts what waits on the network; the transfers the stop itself makes
    // afterwards (the script's last upload) must still run.
    ScriptedServer server({{test_support::read_request(),
                            test_support::send_bytes("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok")}});
    net::http_abort_in_flight(session_.get());
    EXPECT_EQ(session_.internal().http_abort_request, 0);
    EXPECT_EQ(get_buffer(server.url("x"), 10, 0), 0);
    EXPECT_EQ(received_, 2);
    expect_at_rest();
}

TEST_F(HttpAbort, DuringTheConnect) {
    FullListener listener;
    if (!listener.full()) GTEST_SKIP() << "this system completes every loopback connect";
    Aborter aborter(session_, [this] { return socket_in_place(); });
    EXPECT_EQ(get_buffer(listener.url(), 600, 0), -14);
    EXPECT_TRUE(aborter.found_ready());
    expect_at_rest();
    EXPECT_TRUE(session_.failure_lines().empty());
}

struct ConnectEnd {
    const char* name;
    int32_t timeout;
    int32_t deadline_from_now;  // 0: none
};

class ConnectThatDoesNotComplete
    : public http_test::DescriptorCheckedTest<testing::TestWithParam<ConnectEnd>> {};

TEST_P(ConnectThatDoesNotComplete, FailsWithTheConnectLine) {
    FullListener listener;
    if (!listener.full()) GTEST_SKIP() << "this system completes every loopback connect";
    const ConnectEnd& c = GetParam();
    http_test::TestSession session;
    net::HTTPHEADER header{};
    char buffer[16];
    int32_t received = -1;
    const int32_t deadline = c.deadline_from_now != 0 ? now() + c.deadline_from_now : 0;
    EXPECT_EQ(net::get_http_buffer(session.get(), listener.url().c_str(), &header, buffer, sizeof buffer,
                                   &received, c.timeout, deadline),
              -6);
    EXPECT_EQ(session.failure_lines(),
              std::vector<std::string>{"get_http_buffer(): error connecting to host\n"});
    EXPECT_EQ(session.internal().http_abort_request, 0);
    EXPECT_EQ(session.internal().http_socket, -1);
}

INSTANTIATE_TEST_SUITE_P(Ends, ConnectThatDoesNotComplete,
                         testing::Values(ConnectEnd{"Timeout", 1, 0}, ConnectEnd{"Deadline", 600, 1}),
                         test_support::ByCaseName());

// A refusal is seen at once, not after the timeout.
TEST_F(HttpAbort, RefusedConnectFailsAtOnce) {
    const uint16_t port = test_support::unused_loopback_port();
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(get_file("http://127.0.0.1:" + std::to_string(port) + "/x", 600, 0, 0), -6);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 60s);
    EXPECT_EQ(session_.failure_lines(),
              std::vector<std::string>{"get_http_file(): error connecting to host\n"});
    expect_at_rest();
}

TEST_F(HttpAbort, DuringTheHeader) {
    ScriptedServer server(
        {{test_support::read_request(), test_support::send_bytes("HTTP/1.1 200 OK\r\nPart"),
          test_support::pause_ms(kForeverMs)}});
    Aborter aborter(session_, [&] { return !server.requests().empty(); });
    EXPECT_EQ(get_buffer(server.url("x"), 600, 0), -14);
    EXPECT_TRUE(aborter.found_ready());
    expect_at_rest();
    EXPECT_TRUE(session_.failure_lines().empty());
}

TEST_F(HttpAbort, DuringTheBodyIntoMemory) {
    ScriptedServer server(
        {{test_support::read_request(), test_support::send_bytes("HTTP/1.1 200 OK\r\n\r\nfirst"),
          test_support::pause_ms(kForeverMs)}});
    Aborter aborter(session_, [&] { return !server.requests().empty(); });
    EXPECT_EQ(get_buffer(server.url("x"), 600, 0), -14);
    EXPECT_TRUE(aborter.found_ready());
    expect_at_rest();
}

// An aborted download leaves no file behind, a resumed one not even its earlier part.
TEST_F(HttpAbort, DuringTheBodyIntoAFile) {
    for (const int32_t resume_offset : {0, 1000}) {
        SCOPED_TRACE(resume_offset);
        if (resume_offset != 0) files_.write("f", std::string(1000, 'p'));
        const std::string head =
            resume_offset != 0 ? "HTTP/1.1 206 Partial\r\nContent-Range: bytes 1000-99999/100000\r\n\r\n"
                               : "HTTP/1.1 200 OK\r\n\r\n";
        ScriptedServer server({{test_support::read_request(),
                                test_support::send_bytes(head + http_test::patterned_bytes(64 * 1024)),
                                test_support::pause_ms(kForeverMs)}});
        Aborter aborter(session_, [&] {
            platform::FileTimes times{};
            return platform::stat_wide(files_.path("f").c_str(), &times) && times.size > 1000;
        });
        EXPECT_EQ(get_file(server.url("x"), 600, resume_offset, 0), -14);
        EXPECT_TRUE(aborter.found_ready());
        EXPECT_FALSE(files_.exists("f"));
        expect_at_rest();
    }
}

// The server trickles its bytes, so that the client checks the deadline between them.
test_support::ConnectionScript trickle(const std::string& prefix) {
    test_support::ConnectionScript script = {test_support::read_request(),
                                             test_support::send_bytes(prefix)};
    for (int i = 0; i < 400; ++i) {
        script.push_back(test_support::pause_ms(250));
        script.push_back(test_support::send_bytes("x"));
    }
    return script;
}

struct DeadlineCase {
    const char* name;
    std::string prefix;
};

class DeadlinePassing : public http_test::DescriptorCheckedTest<testing::TestWithParam<DeadlineCase>> {};

TEST_P(DeadlinePassing, AbortsTheTransfer) {
    http_test::TestSession session;
    http_test::ScratchFiles files;
    net::HTTPHEADER header{};
    char buffer[64 * 1024];
    int32_t received = -1;
    {
        ScriptedServer server({trickle(GetParam().prefix), trickle(GetParam().prefix)});
        EXPECT_EQ(net::get_http_buffer(session.get(), server.url("x").c_str(), &header, buffer,
                                       sizeof buffer, &received, 1, now() + 2),
                  -14);
        EXPECT_EQ(session.internal().http_abort_request, 0);
        EXPECT_EQ(net::get_http_file(session.get(), server.url("x").c_str(), &header,
                                     files.path("f").c_str(), 0, 1, 0, now() + 2),
                  -14);
    }
    EXPECT_FALSE(files.exists("f"));
    EXPECT_TRUE(session.failure_lines().empty());
    EXPECT_EQ(session.internal().http_abort_request, 0);
    EXPECT_EQ(session.internal().http_socket, -1);
}

INSTANTIATE_TEST_SUITE_P(Phases, DeadlinePassing,
                         testing::Values(DeadlineCase{"InTheHeader", "HTTP/1.1 200 OK\r\nLong: "},
                                         DeadlineCase{"InTheBody", "HTTP/1.1 200 OK\r\n\r\nbody"}),
                         test_support::ByCaseName());

// A server that goes silent in the middle of the reply: the deadline ends the transfer, not the
// waits of 10 (header) and 60 seconds (body) that it would otherwise wait out. An urgent byte is
// no data for the reply: it must not turn a wait into a receive that blocks without a limit.
// The server gives up long after the bound, so that a client stuck until then fails the test
// instead of hanging it.
struct SilenceCase {
    const char* name;
    std::vector<test_support::ScriptStep> reply;
};

void PrintTo(const SilenceCase& c, std::ostream* out) { *out << c.name; }

class SilentServer : public http_test::DescriptorCheckedTest<testing::TestWithParam<SilenceCase>> {};

TEST_P(SilentServer, DeadlineEndsTheTransferWithinItsSecond) {
    http_test::TestSession session;
    http_test::ScratchFiles files;
    net::HTTPHEADER header{};
    char buffer[64];
    int32_t received = -1;
    test_support::ConnectionScript script = {test_support::read_request()};
    script.insert(script.end(), GetParam().reply.begin(), GetParam().reply.end());
    script.push_back(test_support::pause_ms(40000));
    ScriptedServer server({script, script});
    for (const bool into_file : {false, true}) {
        SCOPED_TRACE(into_file ? "into a file" : "into memory");
        const auto started = std::chrono::steady_clock::now();
        const int32_t deadline = now() + 1;
        const int32_t result = into_file
                                   ? net::get_http_file(session.get(), server.url("x").c_str(), &header,
                                                        files.path("f").c_str(), 0, 60, 0, deadline)
                                   : net::get_http_buffer(session.get(), server.url("x").c_str(), &header,
                                                          buffer, sizeof buffer, &received, 60, deadline);
        EXPECT_EQ(result, -14);
        EXPECT_LT(std::chrono::steady_clock::now() - started, 8s);
    }
    EXPECT_FALSE(files.exists("f"));
    EXPECT_TRUE(session.failure_lines().empty());
    EXPECT_EQ(session.internal().http_abort_request, 0);
    EXPECT_EQ(session.internal().http_socket, -1);
}

INSTANTIATE_TEST_SUITE_P(
    Phases, SilentServer,
    testing::Values(SilenceCase{"InTheHeader", {test_support::send_bytes("HTTP/1.1 200 OK\r\nPart")}},
                    SilenceCase{"InTheBody", {test_support::send_bytes("HTTP/1.1 200 OK\r\n\r\nbody")}},
                    SilenceCase{"UrgentByteInTheHeader",
                                {test_support::send_bytes("HTTP/1.1 200 OK\r\nPart"),
                                 test_support::send_urgent('!')}},
                    SilenceCase{"UrgentByteInTheBody",
                                {test_support::send_bytes("HTTP/1.1 200 OK\r\n\r\nbody"),
                                 test_support::send_urgent('!')}}),
    test_support::ByCaseName());

// Two GETs of one session at once, as two script threads run them: the first ends while the
// second still waits for its reply, and each closes only its own socket.
TEST_F(HttpAbort, TwoGetsAtOnceEachKeepTheirOwnSocket) {
    std::atomic<bool> first_done{false};
    ScriptedServer second_server(
        {{test_support::read_request(), test_support::wait_until([&] { return first_done.load(); }),
          test_support::send_bytes("HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nsecond")}});
    ScriptedServer first_server(
        {{test_support::read_request(),
          test_support::wait_until([&] { return !second_server.requests().empty(); }),
          test_support::send_bytes("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nfirst")}});
    net::HTTPHEADER second_header{};
    char second_buffer[16];
    int32_t second_received = -1;
    int32_t second_result = 1;
    int32_t first_result = 1;
    std::thread first([&] {
        first_result = get_buffer(first_server.url("a"), 10, now() + 60);
        first_done = true;
    });
    ASSERT_TRUE(eventually([&] { return !first_server.requests().empty(); }));
    std::thread second([&] {
        second_result =
            net::get_http_buffer(session_.get(), second_server.url("b").c_str(), &second_header,
                                 second_buffer, sizeof second_buffer, &second_received, 10, now() + 60);
    });
    first.join();
    second.join();
    EXPECT_EQ(first_result, 0);
    EXPECT_EQ(std::string(buffer_, static_cast<size_t>(std::max(received_, 0))), "first");
    EXPECT_EQ(second_result, 0);
    EXPECT_EQ(std::string(second_buffer, static_cast<size_t>(std::max(second_received, 0))), "second");
    expect_at_rest();
}

// One abort ends every transfer of the session that waits, not only the one that started last.
TEST_F(HttpAbort, ReachesEveryTransferInFlight) {
    constexpr int kTransfers = 3;
    std::vector<std::unique_ptr<ScriptedServer>> servers;
    for (int i = 0; i < kTransfers; ++i) {
        servers.push_back(std::make_unique<ScriptedServer>(std::vector<test_support::ConnectionScript>{
            {test_support::read_request(), test_support::pause_ms(40000)}}));
    }
    files_.write("upload", http_test::patterned_bytes(1000));
    std::vector<int32_t> results(kTransfers + 1, 1);
    std::vector<std::thread> transfers;
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < kTransfers; ++i) {
        transfers.emplace_back([&, i] {
            net::HTTPHEADER header{};
            char buffer[16];
            int32_t received = -1;
            results[i] = net::get_http_buffer(session_.get(), servers[i]->url("x").c_str(), &header, buffer,
                                              sizeof buffer, &received, 60, 0);
        });
    }
    ASSERT_TRUE(eventually([&] {
        return std::all_of(servers.begin(), servers.end(),
                           [](const auto& server) { return !server->requests().empty(); });
    }));
    std::this_thread::sleep_for(100ms);
    // Only the transfers in flight are cut, and all of them.
    net::http_abort_in_flight(session_.get());
    for (std::thread& transfer : transfers) transfer.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
    for (int i = 0; i < kTransfers; ++i) EXPECT_EQ(results[i], -14) << "transfer " << i;
    expect_at_rest();
    EXPECT_TRUE(session_.failure_lines().empty());
}

// The upload's time-out bounds a send that the peer never takes and a connect that never
// completes; the file is left as it was.
TEST_F(HttpAbort, UploadTimeOutBoundsABlockedSend) {
    const std::string content = http_test::patterned_bytes(20 * 1024 * 1024, 5);
    files_.write("upload", content);
    ScriptedServer server({{test_support::pause_ms(40000)}});
    int32_t sent = -1;
    int32_t size = -1;
    net::UploadReply reply{};
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(net::http_send_chunked_file(session_.get(), "127.0.0.1", server.port(), "/x",
                                          files_.path("upload").c_str(), &sent, &size, 2, &reply),
              -14);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
    EXPECT_LT(sent, size);
    EXPECT_EQ(size, static_cast<int32_t>(content.size()));
    EXPECT_TRUE(http_test::same_bytes(files_.read("upload"), content));
    expect_at_rest();
}

TEST_F(HttpAbort, UploadTimeOutBoundsTheConnect) {
    FullListener listener;
    if (!listener.full()) GTEST_SKIP() << "this system completes every loopback connect";
    files_.write("upload", "data");
    int32_t sent = -1;
    int32_t size = -1;
    net::UploadReply reply{};
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(net::http_send_chunked_file(session_.get(), "127.0.0.1", listener.port(), "/x",
                                          files_.path("upload").c_str(), &sent, &size, 1, &reply),
              -6);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
    EXPECT_EQ(session_.failure_lines(),
              std::vector<std::string>{"http_send_chunked_file(): error connecting to host\n"});
    EXPECT_EQ(files_.read("upload"), "data");
    expect_at_rest();
}

// An abort ends an upload whose send waits on a peer that never reads, also without a time-out.
TEST_F(HttpAbort, DuringABlockedUpload) {
    const std::string content = http_test::patterned_bytes(20 * 1024 * 1024, 6);
    files_.write("upload", content);
    ScriptedServer server({{test_support::pause_ms(40000)}});
    const auto started = std::chrono::steady_clock::now();
    Aborter aborter(session_, [&] { return std::chrono::steady_clock::now() - started > 1s; });
    int32_t sent = -1;
    int32_t size = -1;
    net::UploadReply reply{};
    EXPECT_EQ(net::http_send_chunked_file(session_.get(), "127.0.0.1", server.port(), "/x",
                                          files_.path("upload").c_str(), &sent, &size, 0, &reply),
              -14);
    EXPECT_TRUE(aborter.found_ready());
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
    EXPECT_TRUE(http_test::same_bytes(files_.read("upload"), content));
    expect_at_rest();
}

struct ErrorName {
    int number;
    const char* message;
};

class SocketErrorMessage : public testing::TestWithParam<ErrorName> {};

TEST_P(SocketErrorMessage, NamesTheError) {
    const char* message = net::socket_error_message(GetParam().number);
    if (GetParam().message == nullptr) {
        EXPECT_EQ(message, nullptr);
    } else {
        EXPECT_STREQ(message, GetParam().message);
    }
}

INSTANTIATE_TEST_SUITE_P(Numbers, SocketErrorMessage,
                         testing::Values(ErrorName{10004, "read_debug_error(): WSAEINTR"},
                                         ErrorName{10014, "read_debug_error(): WSAEFAULT"},
                                         ErrorName{10022, "read_debug_error(): WSAEINVAL"},
                                         ErrorName{10035, "read_debug_error(): WSAEWOULDBLOCK"},
                                         ErrorName{10036, "read_debug_error(): WSAEINPROGRESS"},
                                         ErrorName{10038, "read_debug_error(): WSAENOTSOCK"},
                                         ErrorName{10040, "read_debug_error(): WSAEMSGSIZE"},
                                         ErrorName{10045, "read_debug_error(): WSAEOPNOTSUPP"},
                                         ErrorName{10050, "read_debug_error(): WSAENETDOWN"},
                                         ErrorName{10052, "read_debug_error(): WSAENETRESET"},
                                         ErrorName{10053, "read_debug_error(): WSAECONNABORTED"},
                                         ErrorName{10054, "read_debug_error(): WSAECONNRESET"},
                                         ErrorName{10057, "read_debug_error(): WSAENOTCONN"},
                                         ErrorName{10058, "read_debug_error(): WSAESHUTDOWN"},
                                         ErrorName{10060, "read_debug_error(): WSAETIMEDOUT"},
                                         ErrorName{10093, "read_debug_error(): WSANOTINITIALISED"},
                                         // Errors without a row log nothing.
                                         ErrorName{0, nullptr}, ErrorName{10061, nullptr},
                                         ErrorName{10013, nullptr}));

using SocketErrors = http_test::DescriptorCheckedTest<>;

TEST_F(SocketErrors, InvalidHandleIsLoggedAndReportedOnClose) {
    // Run alone (as ctest runs it), nothing else has started Windows Sockets, which would then
    // answer every call with "not initialised" instead.
    net::net_startup();
    http_test::TestSession session;
    // Far beyond any descriptor or handle this process holds, so it cannot be reused under us.
    const platform::SocketHandle socket = 1000000000;

    char byte;
    EXPECT_EQ(platform::socket_recv(socket, &byte, 1), -1);
    net::read_debug_error(session.get());
    const std::vector<http_test::LogLine> expected = {{ORV_LOG_NET, "read_debug_error(): WSAENOTSOCK"}};
    EXPECT_EQ(session.lines(), expected);

    testing::internal::CaptureStdout();
    net::close_http_socket(platform::kNoSocket);
    net::close_http_socket(socket);
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Socket error: 10038\n");
}

}  // namespace
