// Counted protected calls and the teardown that follows the last call of a stopping session.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "lauxlib.h"
#include "script/call_threads.h"
#include "script/interpreter.h"
#include "script/protected_call.h"
#include "script/runtime_session.h"
#include "script/section_list.h"

namespace {

int32_t calls_in_flight(const ORVSESSION& session) {
    return std::atomic_ref<int32_t>(session.internal->calls_in_flight).load();
}

const char kScript[] =
    "function orv_select_content() return 7, 'seven' end\n"
    "function orv_load_content() error('cannot load') end\n"
    "function orv_stop_session() return 0 end\n"
    "function orv_free_content() stop_now() return 0 end\n"
    "function orv_track_cell() wait_for_release() return 'worker' end\n"
    "function raise_number() error(42, 0) end\n"
    "function raise_table() error({}) end\n";

// Stands for the session binding through which a script writes sdk_state.
int stop_now(lua_State* state) {
    static_cast<ORVSESSION*>(lua_touserdata(state, lua_upvalueindex(1)))->internal->sdk_state =
        ORV_STATE_STOPPING;
    return 0;
}

class ProtectedCall : public testing::Test {
protected:
    ProtectedCall() {
        EXPECT_EQ(runtime_.start(kScript), ORV_OK);
        lua_pushlightuserdata(runtime_.state(), &runtime_.session);
        lua_pushcclosure(runtime_.state(), stop_now, 1);
        lua_setglobal(runtime_.state(), "stop_now");
    }

    void expect_torn_down() {
        EXPECT_EQ(runtime_.session.internal, nullptr);
        EXPECT_EQ(call_thread(kStopSessionSlot), nullptr);
        EXPECT_EQ(section_list_head(), nullptr);
        // The interpreter, its threads, the sections and the internal record are all given back.
        EXPECT_EQ(CountingHost::live_blocks(), 0);
    }

    RuntimeSession runtime_;
};

TEST_F(ProtectedCall, ASuccessfulCallLeavesItsResultsAndTheCountAtZero) {
    EXPECT_EQ(runtime_.call("orv_select_content", kSelectContentSlot), "7,seven");
    EXPECT_EQ(calls_in_flight(runtime_.session), 0);
}

TEST_F(ProtectedCall, AFailedCallLeavesTheErrorOnTopAndHandsOverItsText) {
    lua_State* thread = call_thread(kLoadContentSlot);
    lua_getglobal(thread, "orv_load_content");
    std::string text;
    EXPECT_EQ(vek_lua_pcall_safe(&runtime_.session, thread, 0, 0, 0, &text), LUA_ERRRUN);
    EXPECT_EQ(text, "[string \"clientscript\"]:2: cannot load");
    EXPECT_STREQ(lua_tostring(thread, -1), text.c_str());
    lua_pop(thread, 1);
    EXPECT_EQ(calls_in_flight(runtime_.session), 0);
    EXPECT_NE(runtime_.session.internal, nullptr);
}

TEST_F(ProtectedCall, ErrorValuesOtherThanTextAreHandedOverAsText) {
    EXPECT_EQ(runtime_.call("raise_number", kRefreshCacheSlot), "error: 42");
    EXPECT_EQ(runtime_.call("raise_table", kRefreshCacheSlot), "error: (error object is a table value)");
}

TEST_F(ProtectedCall, TheStopCallAloneTearsDown) {
    runtime_.session.internal->sdk_state = ORV_STATE_STOPPING;
    EXPECT_EQ(runtime_.call("orv_stop_session", kStopSessionSlot), "torn down");
    expect_torn_down();
}

TEST_F(ProtectedCall, AFailingCallOfAStoppingSessionStillTearsDownAfterCopyingItsText) {
    runtime_.session.internal->sdk_state = ORV_STATE_STOPPING;
    EXPECT_EQ(runtime_.call("orv_load_content", kLoadContentSlot),
              "error: [string \"clientscript\"]:2: cannot load");
    expect_torn_down();
}

TEST_F(ProtectedCall, AScriptThatStopsTheSessionIsTornDownAtTheEndOfItsCall) {
    EXPECT_EQ(runtime_.call("orv_free_content", kFreeContentSlot), "torn down");
    expect_torn_down();
}

TEST_F(ProtectedCall, TeardownLeavesAndDeletesTheSectionsTheCallingThreadHolds) {
    auto* storage = static_cast<platform::CriticalSection*>(
        lua_newuserdata(runtime_.state(), sizeof(platform::CriticalSection)));
    // Kept reachable as the thread module keeps its objects.
    luaL_ref(runtime_.state(), LUA_REGISTRYINDEX);
    platform::CriticalSection* section = new (storage) platform::CriticalSection;
    ASSERT_TRUE(
        vek_lua_add_critical_section(&runtime_.session, interpreter_identity(runtime_.state()), section));
    section->enter();
    vek_lua_mark_critical_section(section, 1);

    runtime_.session.internal->sdk_state = ORV_STATE_STOPPING;
    EXPECT_EQ(runtime_.call("orv_stop_session", kStopSessionSlot), "torn down");
    expect_torn_down();
}

// The worker's call and the stop run on two OS threads; the call still running when the stop
// ends is the one that tears down.
TEST_F(ProtectedCall, WithTwoCallsInFlightTheLastOneToEndTearsDown) {
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    struct Gate {
        std::promise<void>* entered;
        std::shared_future<void>* released;
    } gate{&entered, &released};
    lua_pushlightuserdata(runtime_.state(), &gate);
    lua_pushcclosure(
        runtime_.state(),
        [](lua_State* state) {
            auto* g = static_cast<Gate*>(lua_touserdata(state, lua_upvalueindex(1)));
            g->entered->set_value();
            g->released->wait();
            return 0;
        },
        1);
    lua_setglobal(runtime_.state(), "wait_for_release");

    std::string worker_result;
    std::thread worker([&] { worker_result = runtime_.call("orv_track_cell", kTrackCellSlot); });
    entered.get_future().wait();
    EXPECT_EQ(calls_in_flight(runtime_.session), 1);

    runtime_.session.internal->sdk_state = ORV_STATE_STOPPING;
    EXPECT_EQ(runtime_.call("orv_stop_session", kStopSessionSlot), "0");
    EXPECT_NE(runtime_.session.internal, nullptr);
    EXPECT_EQ(calls_in_flight(runtime_.session), 1);

    release.set_value();
    worker.join();
    EXPECT_EQ(worker_result, "torn down");
    expect_torn_down();
}

}  // namespace
