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
// The session is also kept where scripts cannot reach it, as the one session of the state.
void publish_session(lua_State* state, ORVSESSION* session);

// The session when the value at index is the published session itself; null for any other value,
// a light value holding another address included: a script can fill a block with a session of its
// own making and point "sess" at it. Uses one stack slot for the lookup, which it gives back.
ORVSESSION* session_at(lua_State* state, int index);

// The session that "sess" holds; null when a script replaced it with anything else.
ORVSESSION* script_session(lua_State* state);

#endif
