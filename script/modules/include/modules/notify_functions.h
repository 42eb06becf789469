// The script's notifications to the host: orv_notifycache() and orv_notifyprogress(a, b) call the
// session's cache and progress callbacks, when the host set them, for the session in "sess".
#ifndef CORVANE_SCRIPT_MODULES_NOTIFY_FUNCTIONS_H
#define CORVANE_SCRIPT_MODULES_NOTIFY_FUNCTIONS_H

#include "lua.h"

// Stores the two globals. Leaves the stack as it was.
void register_notify_functions(lua_State* L);

#endif
