// Cache paths for names that come from a script: the session is the one in "sess".
#ifndef CORVANE_SCRIPT_MODULES_SCRIPT_CACHE_PATH_H
#define CORVANE_SCRIPT_MODULES_SCRIPT_CACHE_PATH_H

#include "lua.h"

// Position of "sess" on the stack when the caller has just pushed it.
inline constexpr int kSessionOnTop = -1;

// Writes the cache path of name into out (platform::kMaxPathUnits units) as the store's cache
// path rule makes it, for the session of "sess". With kSessionOnTop the caller has just pushed
// the value of "sess"; with a positive position this pushes it and reads it there, so the caller
// passes the slot the value lands on (lua_gettop(L) + 1). The value stays on the stack. False,
// with out untouched, for a name the rule refuses or a path that does not fit. Raises a script
// error when the slot holds no session, rather than reading a path out of garbage.
bool build_cache_path(lua_State* L, const char* name, char16_t* out, int position);

// For a host function, which reads "sess" into the slot after its arguments: the cache path of
// name, or the empty path for a name that yields none, on which every later file operation fails
// as on a missing file.
void cache_path_or_empty(lua_State* L, const char* name, char16_t* out);

#endif
