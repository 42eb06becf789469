// The script's access to beacon records by field name. A beacon's user_data refers to the
// characters of a script string, which the module keeps referenced for as long as the beacon
// refers to it.
#ifndef CORVANE_SCRIPT_MODULES_ORVBEACON_MODULE_H
#define CORVANE_SCRIPT_MODULES_ORVBEACON_MODULE_H

#include "lua.h"

inline constexpr char kBeaconMetatable[] = "ORVBEACON*";

// Registers the global table "orvbeacon" and the metatable "ORVBEACON*", whose handlers are its
// get and set. Leaves the stack as it was;
// returns 0.
int open_orvbeacon_module(lua_State* L);

#endif
