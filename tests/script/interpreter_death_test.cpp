// An error outside any protected call ends the process through the standard panic handler.
#include <gtest/gtest.h>

#include <cstdlib>

#include "script/interpreter.h"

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

}  // namespace
