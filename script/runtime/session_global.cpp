#include "script/session_global.h"

#include "lauxlib.h"

void publish_session(lua_State* state, ORVSESSION* session) {
    lua_pushlightuserdata(state, session);
    luaL_newmetatable(state, kSessionMetatable);
    lua_setmetatable(state, -2);
    lua_setglobal(state, kSessionGlobal);
}

ORVSESSION* script_session(lua_State* state) {
    lua_getglobal(state, kSessionGlobal);
    ORVSESSION* session = lua_type(state, -1) == LUA_TLIGHTUSERDATA
                              ? static_cast<ORVSESSION*>(lua_touserdata(state, -1))
                              : nullptr;
    lua_pop(state, 1);
    return session;
}
