// States of the library's interpreter for the tests, and loading canonical chunks into them.
#ifndef CORVANE_TESTS_SCRIPT_LUA_TEST_STATE_H
#define CORVANE_TESTS_SCRIPT_LUA_TEST_STATE_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"

namespace lua_test {

struct StateCloser {
    void operator()(lua_State* state) const { lua_close(state); }
};
using StatePointer = std::unique_ptr<lua_State, StateCloser>;

// A state with the standard libraries open.
StatePointer open_state();

// Converts the chunk to the host's form and loads it as Lua's loader would: the function on top
// of the stack and 0, or the error message and the error status.
int load_canonical(lua_State* state, const std::vector<uint8_t>& chunk, const char* chunk_name);

// Compiles source, loads it and calls it with no arguments; the results joined by "," (tostring
// of each), or "error: " and the message.
std::string run_source(lua_State* state, const std::string& source);

}  // namespace lua_test

#endif
