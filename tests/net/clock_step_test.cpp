// A step of the calendar clock in the middle of a transfer: the transfer still ends at its
// deadline, because deadlines run on the monotonic clock once the transfer has started. The
// calendar clock is stepped through libfaketime, whose offset file the case rewrites while the
// transfer waits; ctest runs this program with the library preloaded (see CMakeLists.txt).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "http_test_support.h"
#include "net/http.h"
#include "platform/clock.h"
#include "support/scripted_server.h"

namespace {

using namespace std::chrono_literals;

void set_offset(const char* file, const char* offset) {
    std::ofstream(file, std::ios::trunc) << offset << "\n";
}

class ClockStep : public testing::TestWithParam<const char*> {};

TEST_P(ClockStep, DoesNotMoveTheDeadlineOfATransferUnderWay) {
    const char* offset_file = std::getenv("CORVANE_TEST_CLOCK_OFFSET_FILE");
    if (offset_file == nullptr)
        GTEST_SKIP() << "runs only under libfaketime (the ctest entry net_clock_step)";
    set_offset(offset_file, "+0");
    const int64_t before = platform::calendar_seconds();
    set_offset(offset_file, GetParam());
    const int64_t stepped = platform::calendar_seconds();
    set_offset(offset_file, "+0");
    ASSERT_GT(std::llabs(stepped - before), 1800) << "the calendar clock cannot be stepped here";

    // The server takes the request and then says nothing until the connection is closed.
    test_support::ScriptedServer server({{test_support::read_request(), test_support::pause_ms(40000)}});
    http_test::TestSession session;
    net::HTTPHEADER header{};
    char buffer[64];
    int32_t received = -1;
    std::thread stepper([&] {
        const auto give_up = std::chrono::steady_clock::now() + 30s;
        while (server.requests().empty() && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(5ms);
        set_offset(offset_file, GetParam());
    });
    const auto started = std::chrono::steady_clock::now();
    const auto deadline = static_cast<int32_t>(platform::calendar_seconds() + 2);
    const int32_t result = net::get_http_buffer(session.get(), server.url("x").c_str(), &header, buffer,
                                                sizeof buffer, &received, 60, deadline);
    const auto took = std::chrono::steady_clock::now() - started;
    stepper.join();
    set_offset(offset_file, "+0");
    EXPECT_EQ(result, -14) << "the deadline did not end the transfer";
    // Generous for a loaded machine; a deadline taken from the stepped clock would have held the
    // transfer until the server gave up (forward: ended it at once, before the request was read).
    EXPECT_LT(took, 20s);
    EXPECT_GE(took, 1s);
}

INSTANTIATE_TEST_SUITE_P(Steps, ClockStep, testing::Values("-1h", "+1h"),
                         [](const testing::TestParamInfo<const char*>& step) {
                             return std::string(step.param[0] == '-' ? "back" : "forward") + "_one_hour";
                         });

}  // namespace
