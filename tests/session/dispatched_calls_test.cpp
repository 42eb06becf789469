// The seven calls the client script answers, against a running session.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "corvane/api.h"
#include "platform/clock.h"
#include "script/call_threads.h"
#include "session_fixture.h"

namespace session_test {
namespace {

struct ApiFunction {
    const char* name;
    int slot;
    std::function<int32_t(ORVSESSION*, ORVCELL*)> call;
    bool returns_script_result;
};

const std::vector<ApiFunction>& api_functions() {
    static const std::vector<ApiFunction> functions = {
        {"orv_refresh_cache", kRefreshCacheSlot,
         [](ORVSESSION* s, ORVCELL*) { return orv_refresh_cache(s, 30); }, true},
        {"orv_select_content", kSelectContentSlot,
         [](ORVSESSION* s, ORVCELL* c) { return orv_select_content(s, 1, c); }, true},
        {"orv_load_content", kLoadContentSlot,
         [](ORVSESSION* s, ORVCELL* c) { return orv_load_content(s, 1, c); }, true},
        {"orv_free_content", kFreeContentSlot,
         [](ORVSESSION* s, ORVCELL* c) { return orv_free_content(s, 1, c); }, false},
        {"orv_track_cell", kTrackCellSlot,
         [](ORVSESSION* s, ORVCELL* c) { return orv_track_cell(s, c, 0.5f, 45.0f); }, true},
        {"orv_commit_impressions", kCommitImpressionsSlot,
         [](ORVSESSION* s, ORVCELL*) { return orv_commit_impressions(s); }, false},
        {"orv_send_impressions", kSendImpressionsSlot,
         [](ORVSESSION* s, ORVCELL*) { return orv_send_impressions(s); }, true},
    };
    return functions;
}

class DispatchedCallsTest : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        install_package(kAnsweringScript);
        ASSERT_EQ(orv_start_session(&session_), ORV_OK);
        ASSERT_EQ(session_.internal->sdk_state, ORV_STATE_RUNNING);
        clear_log();
    }

    // Sets the global "answer" to what push leaves on the main state.
    void set_answer(const std::function<void(lua_State*)>& push) const {
        push(main_state());
        lua_setglobal(main_state(), "answer");
    }

    // The number of keys of the table on top of the main state, which stays there.
    int key_count() const {
        int keys = 0;
        lua_pushnil(main_state());
        while (lua_next(main_state(), -2) != 0) {
            lua_pop(main_state(), 1);
            ++keys;
        }
        return keys;
    }

    ORVCELL cell_{};
};

TEST_F(DispatchedCallsTest, TheScriptsResultBecomesASigned32BitCode) {
    struct Case {
        const char* what;
        std::function<void(lua_State*)> push;
        int32_t expected;
    };
    const Case cases[] = {
        {"3.9", [](lua_State* L) { lua_pushnumber(L, 3.9); }, 3},
        {"-3.9", [](lua_State* L) { lua_pushnumber(L, -3.9); }, -3},
        {"2^31", [](lua_State* L) { lua_pushnumber(L, 2147483648.0); }, INT32_MIN},
        {"2^32 + 5", [](lua_State* L) { lua_pushnumber(L, 4294967301.0); }, 5},
        {"-2^31 - 1", [](lua_State* L) { lua_pushnumber(L, -2147483649.0); }, INT32_MAX},
        {"1e300", [](lua_State* L) { lua_pushnumber(L, 1e300); }, 0},
        {"nan", [](lua_State* L) { lua_pushnumber(L, std::nan("")); }, 0},
        {"\"42\"", [](lua_State* L) { lua_pushstring(L, "42"); }, 42},
        {"\" -7.5 \"", [](lua_State* L) { lua_pushstring(L, " -7.5 "); }, -7},
        {"\"0x10\"", [](lua_State* L) { lua_pushstring(L, "0x10"); }, 16},
        {"\"abc\"", [](lua_State* L) { lua_pushstring(L, "abc"); }, 0},
        {"table", [](lua_State* L) { lua_newtable(L); }, 0},
        {"true", [](lua_State* L) { lua_pushboolean(L, 1); }, 0},
        {"nil", [](lua_State* L) { lua_pushnil(L); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set_answer(c.push);
        EXPECT_EQ(orv_send_impressions(&session_), c.expected);
    }
    set_answer([](lua_State* L) { lua_pushnumber(L, 9); });
    set_number_global("no_result", 1);
    EXPECT_EQ(orv_send_impressions(&session_), 0) << "no result at all";
    EXPECT_TRUE(log_lines().empty());
}

TEST_F(DispatchedCallsTest, EachFunctionCallsItsGlobalOnItsOwnThreadAndLeavesItsStackAsFound) {
    set_answer([](lua_State* L) { lua_pushnumber(L, -7); });
    for (const ApiFunction& function : api_functions()) {
        SCOPED_TRACE(function.name);
        lua_State* thread = call_thread(function.slot);
        ASSERT_NE(thread, nullptr);
        ASSERT_NE(thread, main_state());
        const int depth = lua_gettop(thread);
        for (int i = 0; i < 1000; ++i) {
            ASSERT_EQ(function.call(&session_, &cell_), function.returns_script_result ? -7 : 0);
        }
        EXPECT_EQ(text_global("last_call"), function.name);
        EXPECT_EQ(lua_gettop(thread), depth);
    }
    EXPECT_TRUE(log_lines().empty());
}

TEST_F(DispatchedCallsTest, AFailingScriptGivesMinusFiveAndTheFunctionsErrorLine) {
    set_text_global("failure", "boom");
    for (const ApiFunction& function : api_functions()) {
        SCOPED_TRACE(function.name);
        clear_log();
        const int depth = lua_gettop(call_thread(function.slot));
        EXPECT_EQ(function.call(&session_, &cell_), ORV_ERR_SCRIPT);
        EXPECT_EQ(log_lines(), std::vector<std::string>{"64 " + std::string(function.name) + "(): boom\n"});
        EXPECT_EQ(lua_gettop(call_thread(function.slot)), depth);
    }
}

TEST_F(DispatchedCallsTest, ErrorValuesReachTheLogAsText) {
    struct Case {
        const char* what;
        std::function<void(lua_State*)> push;
        const char* line;
    };
    const Case cases[] = {
        {"string", [](lua_State* L) { lua_pushstring(L, "no content"); },
         "64 orv_track_cell(): no content\n"},
        {"number", [](lua_State* L) { lua_pushnumber(L, 7.5); }, "64 orv_track_cell(): 7.5\n"},
        {"table", [](lua_State* L) { lua_newtable(L); }, "64 orv_track_cell(): (null)\n"},
        {"false", [](lua_State* L) { lua_pushboolean(L, 0); }, "64 orv_track_cell(): (null)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clear_log();
        c.push(main_state());
        lua_setglobal(main_state(), "failure");
        EXPECT_EQ(orv_track_cell(&session_, &cell_, 1.0f, 0.0f), ORV_ERR_SCRIPT);
        EXPECT_EQ(log_lines(), std::vector<std::string>{c.line});
    }
    // Without the session-level bit in the mask nothing is written.
    clear_log();
    session_.debug_level = ORV_LOG_NET;
    EXPECT_EQ(orv_track_cell(&session_, &cell_, 1.0f, 0.0f), ORV_ERR_SCRIPT);
    EXPECT_TRUE(log_lines().empty());
}

TEST_F(DispatchedCallsTest, AMissingGlobalFailsLikeAnError) {
    lua_pushnil(main_state());
    lua_setglobal(main_state(), "orv_commit_impressions");
    EXPECT_EQ(orv_commit_impressions(&session_), ORV_ERR_SCRIPT);
    const std::vector<std::string> lines = log_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("64 orv_commit_impressions(): ", 0), 0u) << lines[0];
}

TEST_F(DispatchedCallsTest, CellTablesHoldTheCellsInOrderAndTheCount) {
    ORVCELL cells[3] = {};
    set_answer([](lua_State* L) { lua_pushnumber(L, 0); });
    using Call = int32_t (*)(ORVSESSION*, int32_t, ORVCELL*);
    for (Call call : {Call{orv_select_content}, Call{orv_load_content}, Call{orv_free_content}}) {
        for (int32_t count : {3, 1, 0, -2}) {
            SCOPED_TRACE(testing::Message() << "count " << count);
            ASSERT_EQ(call(&session_, count, cells), ORV_OK);
            push_global("seen_cells");
            ASSERT_TRUE(lua_istable(main_state(), -1));
            EXPECT_EQ(key_count(), (count > 0 ? count : 0) + 1);
            lua_getfield(main_state(), -1, "n");
            EXPECT_EQ(lua_tonumber(main_state(), -1), count);
            lua_pop(main_state(), 1);
            for (int32_t i = 1; i <= count; ++i) {
                lua_rawgeti(main_state(), -1, i);
                EXPECT_EQ(lua_type(main_state(), -1), LUA_TLIGHTUSERDATA);
                EXPECT_EQ(lua_touserdata(main_state(), -1), &cells[i - 1]) << "cell " << i;
                lua_pop(main_state(), 1);
            }
            lua_pop(main_state(), 1);
        }
    }
}

// The cells' metatable becomes that of every light value, "sess" included; the cell binding
// refuses the session rather than read it as a cell.
TEST_F(DispatchedCallsTest, PassingCellsLeavesSessRefusedByTheCellMetatable) {
    ORVCELL cells[1] = {};
    set_answer([](lua_State* L) { lua_pushnumber(L, 0); });
    ASSERT_EQ(orv_select_content(&session_, 1, cells), ORV_OK);
    EXPECT_NE(text_global("probe").find("bad argument #1 to '?' (not a live cell)"), std::string::npos)
        << text_global("probe");
}

// A cell the script kept is a record from the call that hands it over until its content is freed.
TEST_F(DispatchedCallsTest, AKeptCellIsARecordUntilItsContentIsFreed) {
    ORVCELL cells[1] = {};
    cells[0].cell_id = 6;
    set_answer([](lua_State* L) { lua_pushnumber(L, 0); });
    // The kept cell's cell_id through orvcell.get, or the message of its refusal.
    const auto read_kept_cell = [this] {
        lua_State* L = main_state();
        lua_getglobal(L, "orvcell");
        lua_getfield(L, -1, "get");
        push_global("seen_cells");
        lua_rawgeti(L, -1, 1);
        lua_remove(L, -2);
        lua_pushstring(L, "cell_id");
        const bool ok = lua_pcall(L, 2, 1, 0) == 0;
        const std::string read = ok ? std::to_string(lua_tointeger(L, -1)) : lua_tostring(L, -1);
        lua_pop(L, 2);
        return read;
    };
    using Call = int32_t (*)(ORVSESSION*, int32_t, ORVCELL*);
    for (Call handing_over : {Call{orv_select_content}, Call{orv_load_content}}) {
        ASSERT_EQ(handing_over(&session_, 1, cells), ORV_OK);
        EXPECT_EQ(read_kept_cell(), "6");
    }
    ASSERT_EQ(orv_free_content(&session_, 1, cells), ORV_OK);
    EXPECT_EQ(read_kept_cell(), "bad argument #1 to '?' (not a live cell)");
    ASSERT_EQ(orv_track_cell(&session_, &cells[0], 0.5f, 0.0f), ORV_OK);
    EXPECT_EQ(read_kept_cell(), "6") << "handed over again";
}

TEST_F(DispatchedCallsTest, TrackCellPassesTheCellItsSizeAndAngle) {
    set_answer([](lua_State* L) { lua_pushnumber(L, 0); });
    ASSERT_EQ(orv_track_cell(&session_, &cell_, 0.25f, 30.5f), ORV_OK);
    push_global("seen_cell");
    EXPECT_EQ(lua_touserdata(main_state(), -1), &cell_);
    lua_pop(main_state(), 1);
    EXPECT_EQ(number_global("seen_size"), 0.25);
    EXPECT_EQ(number_global("seen_angle"), 30.5);
}

TEST_F(DispatchedCallsTest, RefreshCachePassesADeadlineOrZero) {
    set_answer([](lua_State* L) { lua_pushnumber(L, 0); });
    for (int32_t seconds : {30, -5}) {
        SCOPED_TRACE(seconds);
        const int64_t before = platform::calendar_seconds();
        ASSERT_EQ(orv_refresh_cache(&session_, seconds), ORV_OK);
        const int64_t after = platform::calendar_seconds();
        const double deadline = number_global("seen_deadline");
        EXPECT_GE(deadline, static_cast<double>(before + seconds));
        EXPECT_LE(deadline, static_cast<double>(after + seconds));
    }
    ASSERT_EQ(orv_refresh_cache(&session_, 0), ORV_OK);
    EXPECT_EQ(number_global("seen_deadline"), 0.0);
}

TEST_F(DispatchedCallsTest, OfflineSessionsRefuseOnlyRefreshAndSend) {
    session_.internal->sdk_state = ORV_STATE_OFFLINE;
    set_answer([](lua_State* L) { lua_pushnumber(L, 5); });
    for (const ApiFunction& function : api_functions()) {
        SCOPED_TRACE(function.name);
        set_text_global("last_call", "");
        const bool refused = function.slot == kRefreshCacheSlot || function.slot == kSendImpressionsSlot;
        EXPECT_EQ(function.call(&session_, &cell_),
                  refused ? ORV_ERR_NETWORK : (function.returns_script_result ? 5 : 0));
        EXPECT_EQ(text_global("last_call"), refused ? "" : function.name);
    }
}

}  // namespace
}  // namespace session_test
