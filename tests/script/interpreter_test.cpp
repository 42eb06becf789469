// The interpreter's creation, its panic handler and its closing while script threads hold it.
#include <gtest/gtest.h>

#include <cstdlib>

#include "script/interpreter.h"
#include "script/runtime_session.h"

namespace {

TEST(InterpreterDeathTest, AnUnprotectedErrorPanicsWithTheStandardMessage) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ORVSESSION session{};
            lua_State* state = interpreter_create(&session);
            lua_pushstring(state, "unprotected");
            lua_error(state);
        },
        testing::ExitedWithCode(EXIT_FAILURE),
        "PANIC: unprotected error in call to Lua API \\(unprotected\\)");
}

TEST(Interpreter, TakesItsMemoryFromTheSessionAndGivesItAllBack) {
    RuntimeSession runtime;
    const long before = CountingHost::live_blocks();
    lua_State* state = interpreter_create(&runtime.session);
    ASSERT_NE(state, nullptr);
    EXPECT_GT(CountingHost::live_blocks(), before);
    interpreter_close(&runtime.session, state);
    EXPECT_EQ(CountingHost::live_blocks(), before);
}

TEST(Interpreter, IsNotMadeWhenItsFirstBlockIsRefused) {
    RuntimeSession runtime;
    CountingHost::grants_left = 0;
    EXPECT_EQ(interpreter_create(&runtime.session), nullptr);
}

TEST(Interpreter, AClosingAskedForWhileHeldHappensAtTheLastRelease) {
    RuntimeSession runtime;
    const long before = CountingHost::live_blocks();
    lua_State* state = interpreter_create(&runtime.session);
    interpreter_hold(state);
    interpreter_hold(state);
    interpreter_close(&runtime.session, state);

    // Still usable by the threads that hold it.
    lua_pushinteger(state, 5);
    EXPECT_EQ(lua_tointeger(state, -1), 5);
    lua_pop(state, 1);
    interpreter_release(state);
    EXPECT_GT(CountingHost::live_blocks(), before);
    interpreter_release(state);
    EXPECT_EQ(CountingHost::live_blocks(), before);
}

}  // namespace
