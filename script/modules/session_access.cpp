#include "modules/session_access.h"

#include "lauxlib.h"
#include "script/session_global.h"

ORVSESSION* check_script_session(lua_State* L) {
    ORVSESSION* session = script_session(L);
    if (session == nullptr) {
        luaL_error(L, "the global \"%s\" holds no session", kSessionGlobal);
    }
    return session;
}
