// Stopping a session: the stop's results, the teardown after the last call in flight, and a
// teardown while the script holds critical sections.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "corvane/api.h"
#include "script/section_list.h"
#include "session_fixture.h"

namespace session_test {
namespace {

// A gate that a script call waits at, from inside the interpreter, until the test opens it.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool reached = false;
    bool open = false;
};
Gate g_gate;

int wait_at_gate(lua_State*) {
    std::unique_lock lock(g_gate.mutex);
    g_gate.reached = true;
    g_gate.changed.notify_all();
    g_gate.changed.wait(lock, [] { return g_gate.open; });
    return 0;
}

class SessionStopTest : public SessionTest {
protected:
    void start_answering_script() {
        install_package(kAnsweringScript);
        ASSERT_EQ(orv_start_session(&session_), ORV_OK);
    }
};

TEST_F(SessionStopTest, StopBeforeAnyStartFindsNoSession) {
    EXPECT_EQ(orv_stop_session(&session_), ORV_ERR_NO_SESSION);
    EXPECT_EQ(orv_stop_session(nullptr), ORV_ERR_NO_SESSION);
}

TEST_F(SessionStopTest, AStopWithNothingInFlightTearsDownAtOnce) {
    start_answering_script();
    EXPECT_EQ(orv_stop_session(&session_), ORV_OK);
    EXPECT_EQ(session_.internal, nullptr);
    EXPECT_TRUE(logged("64 script: stop"));
    EXPECT_EQ(orv_stop_session(&session_), ORV_ERR_NO_SESSION);
    ORVCELL cell{};
    EXPECT_EQ(orv_select_content(&session_, 1, &cell), ORV_ERR_NO_SESSION);
    EXPECT_EQ(live_blocks(), 0);
}

TEST_F(SessionStopTest, AFailingStopIsLoggedAfterTheTeardownAndStillSucceeds) {
    start_answering_script();
    set_text_global("fail_stop", "cannot stop");
    EXPECT_EQ(orv_stop_session(&session_), ORV_OK);
    EXPECT_EQ(session_.internal, nullptr);
    EXPECT_TRUE(logged("64 orv_stop_session(): cannot stop\n"));
}

TEST_F(SessionStopTest, TheLastCallInFlightTearsDown) {
    start_answering_script();
    set_function_global("hold", wait_at_gate);
    set_number_global("answer", 3);
    g_gate.reached = g_gate.open = false;

    ORVCELL cells[1] = {};
    int32_t selected = 0;
    std::thread caller([&] { selected = orv_select_content(&session_, 1, cells); });
    {
        std::unique_lock lock(g_gate.mutex);
        ASSERT_TRUE(g_gate.changed.wait_for(lock, std::chrono::seconds(60), [] { return g_gate.reached; }));
    }
    // The stop's own script call must not wait at the gate.
    lua_pushnil(main_state());
    lua_setglobal(main_state(), "hold");

    EXPECT_EQ(orv_stop_session(&session_), ORV_OK);
    ASSERT_NE(session_.internal, nullptr) << "a call is still in flight";
    EXPECT_EQ(session_.internal->sdk_state, ORV_STATE_STOPPING);
    EXPECT_EQ(orv_stop_session(&session_), ORV_ERR_ABORTED);
    EXPECT_EQ(orv_start_session(&session_), ORV_ERR_STARTED);
    EXPECT_EQ(orv_send_impressions(&session_), ORV_ERR_ABORTED);
    {
        std::lock_guard lock(g_gate.mutex);
        g_gate.open = true;
    }
    g_gate.changed.notify_all();
    caller.join();

    EXPECT_EQ(selected, 3) << "the call that tore down still answers with the script's result";
    EXPECT_EQ(session_.internal, nullptr);
    EXPECT_EQ(orv_stop_session(&session_), ORV_ERR_NO_SESSION);
    EXPECT_EQ(live_blocks(), 0);
}

TEST_F(SessionStopTest, AScriptThatSetsStoppingTearsDownAtTheEndOfItsCall) {
    install_package(
        "function orv_start_session() end\n"
        "function orv_send_impressions() sess.sdk_state = 4 return 11 end\n");
    ASSERT_EQ(orv_start_session(&session_), ORV_OK);
    EXPECT_EQ(orv_send_impressions(&session_), 11);
    EXPECT_EQ(session_.internal, nullptr);
}

TEST_F(SessionStopTest, TheTeardownLeavesAndDeletesTheSectionsTheScriptHolds) {
    const char kHoldingScript[] =
        "function orv_start_session() end\n"
        "function orv_commit_impressions() kept = thread.create_critical_section() kept:enter() end\n"
        "function orv_stop_session() held = thread.create_critical_section() held:enter() end\n";
    install_package(kHoldingScript);
    ASSERT_EQ(orv_start_session(&session_), ORV_OK);
    ASSERT_EQ(orv_commit_impressions(&session_), ORV_OK);
    ASSERT_NE(section_list_head(), nullptr);
    EXPECT_EQ(orv_stop_session(&session_), ORV_OK);
    EXPECT_EQ(session_.internal, nullptr);
    EXPECT_EQ(section_list_head(), nullptr);
    EXPECT_EQ(live_blocks(), 0);

    // A thread other than the one that held them can take sections again in a new session.
    std::thread other([&] {
        install_package(kHoldingScript);
        EXPECT_EQ(orv_start_session(&session_), ORV_OK);
        EXPECT_EQ(orv_commit_impressions(&session_), ORV_OK);
        EXPECT_EQ(orv_stop_session(&session_), ORV_OK);
    });
    other.join();
    EXPECT_EQ(section_list_head(), nullptr);
}

}  // namespace
}  // namespace session_test
