// How host modules find their session: through the global "sess", a light value holding the
// session's address.
#ifndef CORVANE_SCRIPT_MODULES_SESSION_ACCESS_H
#define CORVANE_SCRIPT_MODULES_SESSION_ACCESS_H

#include "corvane/records.h"
#include "lua.h"

// The session in "sess". Raises a script error when a script has replaced "sess" with anything
// but the session itself, rather than handing memory of the script's choice to native code.
ORVSESSION* check_script_session(lua_State* L);

// The session's main state. Raises a script error once the session has no interpreter, or has
// another interpreter than the caller's: after the teardown a script thread may still run, and
// nothing may reach the closed state, nor the next session's, through it.
lua_State* check_script_interpreter(lua_State* L, const ORVSESSION* session);

#endif
