// LuaSocket's core as the global "socket". Its opener returns its table and sets no global.
#include "script/library_set.h"

// LuaSocket's own header needs headers that are not part of its interface.
extern "C" int luaopen_socket_core(lua_State* state);

int open_socket_library(lua_State* state) {
    lua_pushcfunction(state, luaopen_socket_core);
    lua_pushvalue(state, 1);
    lua_call(state, 1, 1);
    lua_setglobal(state, "socket");
    return 0;
}
