// The script's values in the current user's registry: numbers and texts that outlive the process.
#ifndef CORVANE_SCRIPT_MODULES_REG_MODULE_H
#define CORVANE_SCRIPT_MODULES_REG_MODULE_H

#include "lua.h"

// Registers the global table "reg". Leaves the stack as it was; returns 0.
int open_reg_module(lua_State* L);

#endif
