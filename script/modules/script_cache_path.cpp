#include "modules/script_cache_path.h"

#include "lauxlib.h"
#include "script/confined_files.h"
#include "script/session_global.h"

bool build_cache_path(lua_State* L, const char* name, char16_t* out, int position) {
    if (position != kSessionOnTop) {
        lua_getglobal(L, kSessionGlobal);
    }
    // A script that passed more arguments than the caller counted, or replaced "sess", leaves
    // something else in the slot.
    const ORVSESSION* session = session_at(L, position);
    if (session == nullptr) {
        luaL_error(L, "the global \"%s\" holds no session", kSessionGlobal);
    }
    return confined_path(session, name, out);
}

void cache_path_or_empty(lua_State* L, const char* name, char16_t* out) {
    out[0] = 0;
    build_cache_path(L, name, out, lua_gettop(L) + 1);
}
