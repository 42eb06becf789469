/* The library's Lua build choices. lua.h includes this file right after luaconf.h (through
 * LUA_USER_H), so it overrides luaconf.h's values and comes before llimits.h's defaults. */
#ifndef CORVANE_LUA_USER_H
#define CORVANE_LUA_USER_H

/* The limit of stack slots for a C function that the client scripts were written against. */
#undef LUAI_MAXCSTACK
#define LUAI_MAXCSTACK 2048

/* The interpreter lock: one recursive lock per interpreter, shared by all its threads. Lua takes
 * it on every API entry and lets it go around every C function it calls, so host functions that
 * block run without it. Its storage is the main state's extra space, so that it comes from the
 * interpreter's own allocator and cannot fail to be made; every thread's extra space points to it.
 * The value is a multiple of the largest alignment, as Lua requires. */
#undef LUAI_EXTRASPACE
#define LUAI_EXTRASPACE (sizeof(void*) == 8 ? 96 : 64)

/* Implemented in C++, called from C frames that cannot unwind. */
#ifdef __cplusplus
#define CORVANE_LUA_NOTHROW noexcept
extern "C" {
#else
#define CORVANE_LUA_NOTHROW
#endif
void corvane_lua_lock(lua_State* L) CORVANE_LUA_NOTHROW;
void corvane_lua_unlock(lua_State* L) CORVANE_LUA_NOTHROW;
/* Counts jumps of the interpreter and, every few hundred while another thread waits, has the
 * lock handed over at the next instruction through a hook. */
void corvane_lua_jump(lua_State* L) CORVANE_LUA_NOTHROW;
void corvane_lua_lock_open(lua_State* L) CORVANE_LUA_NOTHROW;
void corvane_lua_lock_thread(lua_State* L, lua_State* L1) CORVANE_LUA_NOTHROW;
void corvane_lua_lock_close(lua_State* L) CORVANE_LUA_NOTHROW;
/* A thread's own stack back to what it uses (own_stack_shrink.c); with the lock held. */
void corvane_lua_shrink_own_stack(lua_State* L) CORVANE_LUA_NOTHROW;
/* Takes the lock and gives back a yielding coroutine's unused stack. */
void corvane_lua_yielding(lua_State* L) CORVANE_LUA_NOTHROW;
#ifdef __cplusplus
}
#endif

#define lua_lock(L) corvane_lua_lock(L)
#define lua_unlock(L) corvane_lua_unlock(L)
#define luai_threadyield(L) corvane_lua_jump(L)

#undef luai_userstateopen
#undef luai_userstatethread
#undef luai_userstateclose
#undef luai_userstateyield
#define luai_userstateopen(L) corvane_lua_lock_open(L)
#define luai_userstatethread(L, L1) corvane_lua_lock_thread(L, L1)
#define luai_userstateclose(L) corvane_lua_lock_close(L)
#define luai_userstateyield(L, n) corvane_lua_yielding(L)

#endif
