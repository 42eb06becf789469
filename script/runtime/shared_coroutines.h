// coroutine.resume and coroutine.wrap that stay sound when script threads share a coroutine.
#ifndef CORVANE_SCRIPT_SHARED_COROUTINES_H
#define CORVANE_SCRIPT_SHARED_COROUTINES_H

#include "lua.h"

// Replaces resume and wrap in the coroutine table that the base library has opened.
void replace_coroutine_resume(lua_State* state);

#endif
