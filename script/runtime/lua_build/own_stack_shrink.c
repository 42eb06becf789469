/* Gives back the stack a thread no longer uses, on that thread only: any other thread of the
 * state may be inside a C function on another OS thread, reading its own stack without the lock,
 * so the collector never moves another thread's stack. A thread's own stack may move at the points
 * where it may also grow (a collection step of its own, a C function's lua_checkstack). */
#define LUA_CORE

#include "lua.h"

#include "ldo.h"
#include "lstate.h"

/* Back to twice what is in use in one step, so that a thread that collects rarely still gets a
 * deep recursion's stack back; only once the stack is four times too big, so that a thread that
 * recurses again and again does not reallocate at every step. Called with the lock held. */
void corvane_lua_shrink_own_stack(lua_State *L) {
    StkId in_use = L->top;
    CallInfo *ci;
    int ci_used;
    int slots_used;
    for (ci = L->base_ci; ci <= L->ci; ci++) {
        if (in_use < ci->top) in_use = ci->top;
    }
    ci_used = cast_int(L->ci - L->base_ci) + 1;
    slots_used = cast_int(in_use - L->stack) + 1;
    if (L->size_ci > LUAI_MAXCALLS) /* handling an overflow: leave the stacks alone */
        return;
    if (4 * ci_used < L->size_ci && 2 * BASIC_CI_SIZE < L->size_ci)
        luaD_reallocCI(L, 2 * ci_used > BASIC_CI_SIZE ? 2 * ci_used : BASIC_CI_SIZE);
    if (4 * slots_used < L->stacksize && 2 * (BASIC_STACK_SIZE + EXTRA_STACK) < L->stacksize)
        luaD_reallocstack(L, 2 * slots_used > BASIC_STACK_SIZE ? 2 * slots_used : BASIC_STACK_SIZE);
}

/* A coroutine that yields runs its own C function (coroutine.yield), which holds no pointer into
 * the stack: the one point where an idle coroutine's stack can be given back, before it waits for
 * a resume that may never come. */
void corvane_lua_yielding(lua_State *L) {
    lua_lock(L);
    corvane_lua_shrink_own_stack(L);
    lua_unlock(L);
}
