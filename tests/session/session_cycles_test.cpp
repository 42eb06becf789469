// Sessions started and stopped again and again give back everything they took.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "content_script.h"
#include "corvane/api.h"
#include "session_fixture.h"
#include "support/loopback_listener.h"

namespace session_test {
namespace {

class SessionCyclesTest : public SessionTest {};

TEST_F(SessionCyclesTest, AHundredSessionsWithContentLeaveNothingBehind) {
    install_package(kContentScript);
    for (int cycle = 0; cycle < 100; ++cycle) {
        SCOPED_TRACE(cycle);
        // Online and offline starts alternate, so that both paths are repeated.
        session_.port = cycle % 2 == 0 ? server_.port() : test_support::unused_loopback_port();
        ASSERT_EQ(orv_start_session(&session_), ORV_OK);
        ORVCELL cells[2] = {};
        ASSERT_EQ(orv_select_content(&session_, 2, cells), ORV_OK);
        ASSERT_EQ(orv_load_content(&session_, 2, cells), ORV_OK);
        ASSERT_EQ(cells[1].content_size, static_cast<uint32_t>(kContentSize));
        ASSERT_EQ(std::memcmp(cells[1].buffer, kContentBytes, kContentSize), 0);
        ASSERT_EQ(orv_track_cell(&session_, &cells[0], 0.5f, 10.0f), ORV_OK);
        ASSERT_EQ(orv_free_content(&session_, 2, cells), ORV_OK);
        EXPECT_EQ(cells[0].buffer, nullptr);
        ASSERT_EQ(orv_stop_session(&session_), ORV_OK);
        ASSERT_EQ(session_.internal, nullptr);
        ASSERT_EQ(live_blocks(), 0);
    }
}

}  // namespace
}  // namespace session_test
