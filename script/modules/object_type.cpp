#include "modules/object_type.h"

void register_object_type(lua_State* L, const char* name, const luaL_Reg* methods,
                          lua_CFunction finaliser) {
    luaL_newmetatable(L, name);
    lua_pushvalue(L, -1);
    lua_setfield(L, -2, "__index");
    luaL_register(L, nullptr, methods);
    if (finaliser != nullptr) {
        lua_pushcfunction(L, finaliser);
        lua_setfield(L, -2, "__gc");
    }
    lua_pop(L, 1);
}
