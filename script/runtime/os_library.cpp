// The os library as scripts see it: no execute and no exit (a script must not run programs or end
// the game), the new system_time, and remove, rename and the new replace confined to the cache
// directory.
#include <cstring>

#include "lauxlib.h"
#include "lualib.h"
#include "platform/clock.h"
#include "script/confined_files.h"
#include "script/library_set.h"
#include "script/session_global.h"

namespace {

// Milliseconds since an arbitrary fixed point, with a fraction.
int os_system_time(lua_State* state) {
    const double frequency = static_cast<double>(platform::performance_frequency());
    const double count = static_cast<double>(platform::performance_counter());
    lua_pushnumber(state, count / frequency * 1000.0);
    return 1;
}

// true, or nil, "<name>: <reason>" and the error number, as Lua's os functions answer.
int push_result(lua_State* state, int error_number, const char* name) {
    if (error_number == 0) {
        lua_pushboolean(state, 1);
        return 1;
    }
    lua_pushnil(state);
    lua_pushfstring(state, "%s: %s", name, std::strerror(error_number));
    lua_pushinteger(state, error_number);
    return 3;
}

int os_remove(lua_State* state) {
    const char* name = luaL_checkstring(state, 1);
    return push_result(state, remove_confined(script_session(state), name), name);
}

int os_rename(lua_State* state) {
    const char* from_name = luaL_checkstring(state, 1);
    const char* to_name = luaL_checkstring(state, 2);
    return push_result(state, rename_confined(script_session(state), from_name, to_name), from_name);
}

// rename, except that an existing to_name is replaced in one step (rename refuses it on Windows):
// the way to put a finished file in place of an old one without a moment of neither.
int os_replace(lua_State* state) {
    const char* from_name = luaL_checkstring(state, 1);
    const char* to_name = luaL_checkstring(state, 2);
    return push_result(state, replace_confined(script_session(state), from_name, to_name), from_name);
}

// The order of registration; the library's own function under every name without one of ours.
constexpr luaL_Reg kOsFunctions[] = {
    {"system_time", os_system_time}, {"clock", nullptr},    {"date", nullptr},
    {"difftime", nullptr},           {"time", nullptr},     {"getenv", nullptr},
    {"remove", os_remove},           {"rename", os_rename}, {"replace", os_replace},
    {"setlocale", nullptr},          {"tmpname", nullptr},
};
constexpr size_t kOsFunctionCount = sizeof kOsFunctions / sizeof kOsFunctions[0];

}  // namespace

int open_os_library(lua_State* state) {
    const char* name = luaL_checkstring(state, 1);
    lua_pushcfunction(state, luaopen_os);
    lua_pushvalue(state, 1);
    lua_call(state, 1, 1);
    const int stock = lua_gettop(state);

    luaL_Reg functions[kOsFunctionCount + 1] = {};
    for (size_t i = 0; i < kOsFunctionCount; ++i) {
        functions[i] = kOsFunctions[i];
        if (functions[i].func == nullptr) {
            lua_getfield(state, stock, functions[i].name);
            functions[i].func = lua_tocfunction(state, -1);
            lua_pop(state, 1);
        }
    }
    // A fresh table, so that nothing of the stock library (execute, exit) stays reachable.
    lua_pushnil(state);
    lua_setglobal(state, name);
    lua_getfield(state, LUA_REGISTRYINDEX, "_LOADED");
    lua_pushnil(state);
    lua_setfield(state, -2, name);
    lua_pop(state, 1);
    luaL_register(state, name, functions);
    return 0;
}
