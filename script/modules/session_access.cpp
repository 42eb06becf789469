#include "modules/session_access.h"

#include "lauxlib.h"
#include "script/interpreter.h"
#include "script/session_global.h"

ORVSESSION* check_script_session(lua_State* L) {
    ORVSESSION* session = script_session(L);
    if (session == nullptr) {
        luaL_error(L, "the global \"%s\" holds no session", kSessionGlobal);
    }
    return session;
}

lua_State* check_script_interpreter(lua_State* L, const ORVSESSION* session) {
    lua_State* main =
        session->internal != nullptr ? static_cast<lua_State*>(session->internal->script_state) : nullptr;
    // A game may start the next session on the same record while a thread of the stopped one's
    // interpreter still runs: the record's interpreter is then not the caller's.
    if (main == nullptr || interpreter_identity(main) != interpreter_identity(L)) {
        luaL_error(L, "the session has no interpreter");
    }
    return main;
}
