// The global "sess": the session's address as a light value. Every host binding finds its session
// through it.
#ifndef CORVANE_SCRIPT_SESSION_GLOBAL_H
#define CORVANE_SCRIPT_SESSION_GLOBAL_H

#include "corvane/records.h"
#include "lua.h"

inline constexpr char kSessionGlobal[] = "sess";
inline constexpr char kSessionMetatable[] = "ORVSESSION*";

// Stores the session as "sess" with the metatable registered as "ORVSESSION*", made here when no
// binding registered it before. All light values share one metatable, so this sets theirs too.
void publish_session(lua_State* state, ORVSESSION* session);

// The session that "sess" holds; null when a script replaced it with something that is not a
// light value.
ORVSESSION* script_session(lua_State* state);

#endif
