// The script's debug module in place of the standard one: a line to the host's log, and running
// a precompiled chunk in the session's interpreter.
#ifndef CORVANE_SCRIPT_MODULES_DEBUG_MODULE_H
#define CORVANE_SCRIPT_MODULES_DEBUG_MODULE_H

#include "lua.h"

// Registers the global table "debug". Leaves the stack as it was; returns 0.
int open_debug_module(lua_State* L);

#endif
