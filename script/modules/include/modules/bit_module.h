// The script's 32-bit bitwise operations on the interpreter's numbers.
#ifndef CORVANE_SCRIPT_MODULES_BIT_MODULE_H
#define CORVANE_SCRIPT_MODULES_BIT_MODULE_H

#include "lua.h"

// Registers the global table "bit". Leaves the stack as it was; returns 0.
int open_bit_module(lua_State* L);

#endif
