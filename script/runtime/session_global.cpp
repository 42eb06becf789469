#include "script/session_global.h"

#include "lauxlib.h"

namespace {

// The registry entry under this address holds the published session. Scripts cannot reach the
// registry, so it is what tells the session from any other light value a script gets hold of.
constexpr char kPublishedSession = 0;

void* published_session(lua_State* state) {
    lua_pushlightuserdata(state, const_cast<char*>(&kPublishedSession));
    lua_rawget(state, LUA_REGISTRYINDEX);
    void* session = lua_touserdata(state, -1);
    lua_pop(state, 1);
    return session;
}

}  // namespace

void publish_session(lua_State* state, ORVSESSION* session) {
    lua_pushlightuserdata(state, const_cast<char*>(&kPublishedSession));
    lua_pushlightuserdata(state, session);
    lua_rawset(state, LUA_REGISTRYINDEX);
    lua_pushlightuserdata(state, session);
    luaL_newmetatable(state, kSessionMetatable);
    lua_setmetatable(state, -2);
    lua_setglobal(state, kSessionGlobal);
}

ORVSESSION* session_at(lua_State* state, int index) {
    if (lua_type(state, index) != LUA_TLIGHTUSERDATA) {
        return nullptr;
    }
    void* address = lua_touserdata(state, index);
    return address != nullptr && address == published_session(state) ? static_cast<ORVSESSION*>(address)
                                                                     : nullptr;
}

ORVSESSION* script_session(lua_State* state) {
    lua_getglobal(state, kSessionGlobal);
    ORVSESSION* session = session_at(state, -1);
    lua_pop(state, 1);
    return session;
}
