// A game that stops and unloads while the session waits on a server that accepted and never
// answers, or drips its reply a byte a second: the wait is cut, so the game quits at once
// instead of waiting out the transfer's deadline. The wrapper runs the native session against
// loopback servers of the test.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "corvane/api.h"
#include "session/session_fixture.h"
#include "support/case_name.h"
#include "support/fake_session_server.h"
#include "support/game_folder.h"
#include "support/polling.h"
#include "support/scripted_server.h"
#include "wrapper/corvane_wrapper.h"

namespace session_test {
namespace {

using namespace std::chrono_literals;
using test_support::ScriptedServer;

// Far below the 10-second deadlines of the handshake and the download.
constexpr auto kQuitBound = 5s;
constexpr int kServerPatienceMs = 60000;

uint16_t g_session_port = 0;

int32_t start_against_test_server(ORVSESSION* session) {
    std::snprintf(session->server, sizeof session->server, "127.0.0.1");
    session->port = g_session_port;
    return orv_start_session(session);
}

const SessionApi& api_against_test_server() {
    static const SessionApi api = [] {
        SessionApi table = native_session_api();
        table.start = start_against_test_server;
        return table;
    }();
    return api;
}

test_support::ConnectionScript never_answering() {
    return {test_support::read_request(), test_support::pause_ms(kServerPatienceMs)};
}

test_support::ConnectionScript dripping(const std::string& head) {
    test_support::ConnectionScript script = {test_support::read_request(), test_support::send_bytes(head)};
    for (int i = 0; i < kServerPatienceMs / 1000; ++i) {
        script.push_back(test_support::pause_ms(1000));
        script.push_back(test_support::send_bytes("x"));
    }
    return script;
}

struct QuitCase {
    const char* name;
    bool in_download;  // else in the handshake
    test_support::ConnectionScript stalling_server;
    bool stop_first;  // else the unload alone
};

void PrintTo(const QuitCase& c, std::ostream* out) { *out << c.name; }

class WrapperQuitTest : public testing::TestWithParam<QuitCase> {
protected:
    const test_support::GameFolder folder_;
};

TEST_P(WrapperQuitTest, EndsAtOnceWhateverTheServerDoes) {
    const QuitCase& c = GetParam();
    ScriptedServer stalling({c.stalling_server});
    test_support::FakeSessionServer session_server;
    session_server.answer_handshake(500, "ScriptURL=" + escaped(stalling.url("orvel.sdb")));
    g_session_port = c.in_download ? session_server.port() : stalling.port();

    auto wrapper = std::make_unique<CorvaneWrapper>(api_against_test_server());
    wrapper->StartSession();
    test_support::poll_until([&] { return !stalling.requests().empty(); }, 60s);
    ASSERT_EQ(stalling.requests().size(), 1u) << "the session never reached the stalling server";
    // The worker is in its wait by now; it must end there, not after it.
    std::this_thread::sleep_for(200ms);

    const auto quitting = std::chrono::steady_clock::now();
    if (c.stop_first) wrapper->StopSession();
    wrapper.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - quitting, kQuitBound);
}

INSTANTIATE_TEST_SUITE_P(
    Phases, WrapperQuitTest,
    testing::Values(QuitCase{"StopDuringASilentHandshake", false, never_answering(), true},
                    QuitCase{"UnloadDuringASilentHandshake", false, never_answering(), false},
                    QuitCase{"StopDuringADrippingHandshake", false, dripping("HTTP/1.1 200 OK\r\nX: "),
                             true},
                    QuitCase{"StopDuringASilentDownload", true, never_answering(), true},
                    QuitCase{"UnloadDuringADrippingDownload", true,
                             dripping("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n"), false}),
    test_support::ByCaseName());

}  // namespace
}  // namespace session_test
