// The script's values in the current user's registry: numbers and texts that outlive the process.
// reg.get_* hand back the stored value, or store and hand back the default when there is none; a
// value of another type, or a text too long for the 1024-byte room, reads as 0 or "" with a
// logged error. reg.set_* return true when the value was stored and false (with a logged error)
// when it was not.
#ifndef CORVANE_SCRIPT_MODULES_REG_MODULE_H
#define CORVANE_SCRIPT_MODULES_REG_MODULE_H

#include "lua.h"

// Registers the global table "reg". Leaves the stack as it was; returns 0.
int open_reg_module(lua_State* L);

#endif
