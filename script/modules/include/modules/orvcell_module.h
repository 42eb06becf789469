// The script's access to cell records by field name, and to their content buffers.
#ifndef CORVANE_SCRIPT_MODULES_ORVCELL_MODULE_H
#define CORVANE_SCRIPT_MODULES_ORVCELL_MODULE_H

#include "lua.h"

inline constexpr char kCellMetatable[] = "ORVCELL*";

// Registers the global table "orvcell" and the metatable "ORVCELL*", whose handlers are its get
// and set. Leaves the stack as it was;
// returns 0.
int open_orvcell_module(lua_State* L);

#endif
