// The debug module: print under the session's mask with its text as it is, and run_bytes through
// the one loader on the session's main state, with the log lines of its failures.
#include "modules/debug_module.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "corvane/records.h"
#include "module_test_host.h"
#include "script/library_set.h"
#include "script/lua_test_state.h"
#include "script/session_global.h"
#include "support/lua_chunks.h"

namespace {

using module_test::caught_error_script;
using module_test::LogLine;
using module_test::record_log;
using module_test::RecordingSession;

class DebugModule : public testing::Test {
protected:
    DebugModule() {
        lua_State* L = state_.get();
        // The interpreter's own string library, whose string.dump gives the chunks the one loader
        // takes; and no standard debug library, which the interpreter never opens.
        lua_pushcfunction(L, open_string_library);
        lua_pushstring(L, LUA_STRLIBNAME);
        lua_call(L, 1, 0);
        lua_pushnil(L);
        lua_setglobal(L, "debug");
        lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
        lua_pushnil(L);
        lua_setfield(L, -2, "debug");
        lua_pop(L, 1);
        open_debug_module(L);

        internal_.script_state = L;
        host_.session.internal = &internal_;
        host_.session.log_callback = record_log;
        host_.session.debug_level = 0xFFFFFFFF;
        publish_session(L, &host_.session);
    }

    std::string run(const std::string& source) { return lua_test::run_source(state_.get(), source); }

    lua_test::StatePointer state_ = lua_test::open_state();
    ORVINTERNAL internal_{};
    RecordingSession host_;
};

TEST_F(DebugModule, PrintPassesTheTextAsItIsUnderTheMask) {
    struct Case {
        uint32_t mask;
        const char* arguments;
        std::optional<LogLine> logged;
    };
    const std::vector<Case> cases = {
        {4, "4, 'hello'", LogLine{4, "hello"}},
        {3, "4, 'hello'", std::nullopt},
        {0xFFFFFFFF, "0, 'never'", std::nullopt},
        {0, "4, 'no mask'", std::nullopt},
        // The level: truncated, cut to 32 bits, read from text; anything else is 0.
        {4, "2^32 + 4, 'x'", LogLine{4, "x"}},
        {4, "4.9, 'x'", LogLine{4, "x"}},
        {4, "'4', 'x'", LogLine{4, "x"}},
        {0xFFFFFFFF, "'four', 'x'", std::nullopt},
        {0xFFFFFFFF, "nil, 'x'", std::nullopt},
        {1, "-1, 'x'", LogLine{0xFFFFFFFF, "x"}},
        // The text: no formatting, no line end; a number in its text form; nothing else is "".
        {64, "64, '%d %s\\n'", LogLine{64, "%d %s\n"}},
        {64, "64, 12.5", LogLine{64, "12.5"}},
        {64, "64, nil", LogLine{64, ""}},
        {64, "64, {}", LogLine{64, ""}},
        {64, "64", LogLine{64, ""}},
        {64, "64, string.rep('y', 5000)", LogLine{64, std::string(5000, 'y')}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        host_.session.debug_level = c.mask;
        host_.log.clear();
        EXPECT_EQ(run(std::string("return select('#', debug.print(") + c.arguments + "))"), "0");
        const std::vector<LogLine> expected =
            c.logged ? std::vector<LogLine>{*c.logged} : std::vector<LogLine>{};
        EXPECT_EQ(host_.log, expected);
    }
}

TEST_F(DebugModule, PrintWithoutALogCallbackDoesNothing) {
    host_.session.log_callback = nullptr;
    EXPECT_EQ(run("return select('#', debug.print(4, 'x'))"), "0");
}

// f defines the global g; run_bytes runs f and then g, both on the main state.
constexpr const char* kDefineAndRun =
    "order = {}\n"
    "local function f()\n"
    "  order[#order + 1] = 'f'\n"
    "  function g() order[#order + 1] = coroutine.running() == nil and 'g on main' or 'g' end\n"
    "end\n";

TEST_F(DebugModule, RunBytesRunsTheChunkAndThenTheGlobalItDefines) {
    EXPECT_EQ(run(std::string(kDefineAndRun) +
                  "local n = select('#', debug.run_bytes(string.dump(f), 'g'))\n"
                  "return n, table.concat(order, ',')"),
              "0,f,g on main");
    EXPECT_TRUE(host_.log.empty());
}

TEST_F(DebugModule, RunBytesFromACoroutineStillRunsOnTheMainState) {
    EXPECT_EQ(run(std::string(kDefineAndRun) +
                  "coroutine.wrap(function() debug.run_bytes(string.dump(f), 'g') end)()\n"
                  "return table.concat(order, ',')"),
              "f,g on main");
}

TEST_F(DebugModule, RunBytesFailuresAreLoggedOrLetPass) {
    struct Case {
        const char* label;
        const char* chunk;  // an expression; the script's f and its globals are at hand
        const char* global;
        const char* order;  // what ran
        std::vector<LogLine> log;
    };
    const std::vector<Case> cases = {
        {"source text", "'order[#order + 1] = 1'", "g", "", {}},
        {"empty chunk", "''", "g", "", {}},
        {"chunk of another build", "'\\27Lua\\81\\0\\1\\4\\8\\4\\8\\0'", "g", "", {}},
        {"truncated chunk", "string.dump(f):sub(1, 20)", "g", "", {}},
        {"failing chunk",
         "string.dump(function() order[#order + 1] = 'f' error('boom', 0) end)",
         "g",
         "f",
         {{64, "script_run(): boom\n"}}},
        {"error value not text",
         "string.dump(function() error({}) end)",
         "g",
         "",
         {{64, "script_run(): (error object is a table value)\n"}}},
        {"global missing",
         "string.dump(function() end)",
         "nothing",
         "",
         {{64, "vek_lua_debug_runbytes(): attempt to call a nil value\n"}}},
        {"global not a function",
         "string.dump(function() h = 5 end)",
         "h",
         "",
         {{64, "vek_lua_debug_runbytes(): attempt to call a number value\n"}}},
        {"global fails",
         "string.dump(function() function h() error('bad', 0) end end)",
         "h",
         "",
         {{64, "vek_lua_debug_runbytes(): bad\n"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        host_.log.clear();
        EXPECT_EQ(run(std::string(kDefineAndRun) + "local n = select('#', debug.run_bytes(" + c.chunk +
                      ", '" + c.global + "'))\n" + "return n, table.concat(order, ',')"),
                  std::string("0,") + c.order);
        EXPECT_EQ(host_.log, c.log);
    }
}

// Called from native code on the main state itself: a load failure, a failing chunk and a missing
// global each leave nothing behind.
TEST_F(DebugModule, RunBytesLeavesTheMainStackAsItFoundIt) {
    lua_State* L = state_.get();
    const auto compiled = [](const char* source) {
        const std::vector<uint8_t> chunk = test_support::compile_lua(source, "=c");
        return std::string(chunk.begin(), chunk.end());
    };
    for (const std::string& chunk :
         {std::string("not a chunk"), compiled("error('x')"), compiled("y = 1")}) {
        lua_pushinteger(L, 7);
        lua_getglobal(L, "debug");
        lua_getfield(L, -1, "run_bytes");
        lua_remove(L, -2);
        lua_pushlstring(L, chunk.data(), chunk.size());
        lua_pushstring(L, "missing");
        ASSERT_EQ(lua_pcall(L, 2, LUA_MULTRET, 0), 0) << lua_tostring(L, -1);
        EXPECT_EQ(lua_gettop(L), 1);
        EXPECT_EQ(lua_tointeger(L, 1), 7);
        lua_settop(L, 0);
    }
}

TEST_F(DebugModule, ReportsArgumentErrorsInTheStandardForm) {
    struct Case {
        const char* call;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"debug.run_bytes()", "bad argument #1 to 'run_bytes' (string expected, got no value)"},
        {"debug.run_bytes({}, nil)", "bad argument #1 to 'run_bytes' (string expected, got table)"},
        {"debug.run_bytes('x')", "bad argument #2 to 'run_bytes' (string expected, got no value)"},
        {"debug.run_bytes('x', {})", "bad argument #2 to 'run_bytes' (string expected, got table)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        // The position is the script's calling line.
        EXPECT_EQ(run(caught_error_script(c.call)), std::string("test:1: ") + c.message);
    }
    EXPECT_TRUE(host_.log.empty());
}

TEST_F(DebugModule, RefusesASessionWithoutAnInterpreterOrNoSessionAtAll) {
    host_.session.internal = nullptr;
    EXPECT_EQ(run("local ok, message = pcall(debug.run_bytes, 'x', 'g') return message"),
              "the session has no interpreter");
    EXPECT_EQ(run("sess = 1 local ok, message = pcall(debug.print, 4, 'x') return message"),
              "the global \"sess\" holds no session");
}

TEST_F(DebugModule, RegistersPrintAndRunBytesWithoutChangingTheStack) {
    lua_State* L = state_.get();
    lua_pushinteger(L, 7);
    open_debug_module(L);
    EXPECT_EQ(lua_gettop(L), 1);
    lua_pop(L, 1);
    EXPECT_EQ(run("local n = 0 for _ in pairs(debug) do n = n + 1 end\n"
                  "return n, type(debug.print), type(debug.run_bytes)"),
              "2,function,function");
}

}  // namespace
