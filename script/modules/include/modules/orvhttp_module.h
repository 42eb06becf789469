// The script's HTTP transfers: downloads into the cache directory or into a string, chunked
// uploads of cache files to the impression server, and the abort that ends them.
#ifndef CORVANE_SCRIPT_MODULES_ORVHTTP_MODULE_H
#define CORVANE_SCRIPT_MODULES_ORVHTTP_MODULE_H

#include "lua.h"

// Registers the global table "orvhttp". Leaves the stack as it was; returns 0.
int open_orvhttp_module(lua_State* L);

#endif
