// Tables a host module keeps for one interpreter, in its registry: they live exactly as long as
// the interpreter and its strings.
#ifndef CORVANE_SCRIPT_MODULES_REGISTRY_TABLE_H
#define CORVANE_SCRIPT_MODULES_REGISTRY_TABLE_H

#include "lua.h"

// Pushes the registry's table under the light key tag (the address of a module's own constant),
// creating it at first use. May raise the interpreter's memory error.
void push_registry_table(lua_State* L, const void* tag);

#endif
