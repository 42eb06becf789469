// The metatable of a kind of script object kept in full userdata: its methods found through
// __index, and a finaliser when the object holds something to release.
#ifndef CORVANE_SCRIPT_MODULES_OBJECT_TYPE_H
#define CORVANE_SCRIPT_MODULES_OBJECT_TYPE_H

#include "lauxlib.h"
#include "lua.h"

// Registers the metatable name (reusing one of that name) with methods and, unless finaliser is
// null, __gc = finaliser. Leaves the stack as it was.
void register_object_type(lua_State* L, const char* name, const luaL_Reg* methods, lua_CFunction finaliser);

#endif
