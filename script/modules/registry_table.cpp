#include "modules/registry_table.h"

void push_registry_table(lua_State* L, const void* tag) {
    lua_pushlightuserdata(L, const_cast<void*>(tag));
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1)) {
        return;
    }
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushlightuserdata(L, const_cast<void*>(tag));
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
}
