// Lua's own coroutine.resume reads the coroutine's status, makes room on its stack and moves the
// arguments there in separate steps, each under the interpreter lock alone. Script threads may
// share a coroutine without a critical section, so a second thread's resume could push onto (and
// reallocate) the stack of a coroutine that the first thread runs while it sits in a C function
// holding pointers into that stack. Here a resume first claims the coroutine; a resume that finds
// it claimed is refused without touching it. Otherwise the results and messages are Lua's own.
#include "shared_coroutines.h"

#include <mutex>

#include "lauxlib.h"
#include "lualib.h"

namespace {

// A claim lives in the frame of the resume that made it, so claiming allocates nothing; nothing
// that can raise runs while it is listed, since a longjmp would leave it listed and dangling.
struct Claim {
    lua_State* coroutine;
    lua_State* resumer;
    Claim* next;
};

// Process-wide: a coroutine belongs to one interpreter, and claims are few and short.
std::mutex g_claims_mutex;
Claim* g_claims = nullptr;

Claim* claim_of(const lua_State* coroutine) {
    for (Claim* claim = g_claims; claim != nullptr; claim = claim->next) {
        if (claim->coroutine == coroutine) {
            return claim;
        }
    }
    return nullptr;
}

// Lists the claim unless its coroutine is claimed already, else says why not: a claimed
// coroutine from which the resumer descends, resume by resume, waits for it ("normal", as Lua
// says); any other is running on another thread.
const char* try_claim(Claim& claim) {
    const std::lock_guard guard(g_claims_mutex);
    if (claim_of(claim.coroutine) == nullptr) {
        claim.next = g_claims;
        g_claims = &claim;
        return nullptr;
    }
    for (const Claim* link = claim_of(claim.resumer); link != nullptr; link = claim_of(link->resumer)) {
        if (link->resumer == claim.coroutine) {
            return "normal";
        }
    }
    return "running";
}

void release(const Claim& claim) {
    const std::lock_guard guard(g_claims_mutex);
    for (Claim** link = &g_claims; *link != nullptr; link = &(*link)->next) {
        if (*link == &claim) {
            *link = claim.next;
            return;
        }
    }
}

// Why a coroutine that no resume holds cannot be resumed, or nullptr when it can: a yielded one
// and a fresh one (a function and no call yet) can. A thread with calls under way that no resume
// holds is a running thread's own state.
const char* unresumable_status(lua_State* coroutine) {
    const int status = lua_status(coroutine);
    if (status == LUA_YIELD) {
        return nullptr;
    }
    if (status != 0) {
        return "dead";
    }
    lua_Debug call;
    if (lua_getstack(coroutine, 0, &call) > 0) {
        return "normal";
    }
    return lua_gettop(coroutine) == 0 ? "dead" : nullptr;
}

// Moves what the coroutine returned or yielded onto the resumer. Run protected, since making room
// may fail while the coroutine is still claimed; its results stay on the resumer's stack.
int move_results(lua_State* L) {
    auto* coroutine = static_cast<lua_State*>(lua_touserdata(L, 1));
    lua_pop(L, 1);
    const int count = lua_gettop(coroutine);
    if (lua_checkstack(L, count + 1) == 0) {
        return luaL_error(L, "too many results to resume");
    }
    lua_xmove(coroutine, L, count);
    return count;
}

// Resumes the coroutine with the top count values of L. Returns the number of results now on top
// of L, or -1 with the error value there. Upvalue 1 of the running C function is move_results.
int resume_claimed(lua_State* L, lua_State* coroutine, int count) {
    Claim claim{coroutine, L, nullptr};
    const char* refusal = coroutine == L ? "running" : try_claim(claim);
    if (refusal == nullptr) {
        refusal = unresumable_status(coroutine);
        if (refusal != nullptr) {
            release(claim);
        }
    }
    if (refusal != nullptr) {
        lua_pushfstring(L, "cannot resume %s coroutine", refusal);
        return -1;
    }
    if (lua_checkstack(coroutine, count) == 0) {
        release(claim);
        return luaL_error(L, "too many arguments to resume");
    }
    lua_xmove(L, coroutine, count);
    lua_setlevel(L, coroutine);
    const int status = lua_resume(coroutine, count);
    if (status != 0 && status != LUA_YIELD) {
        lua_xmove(coroutine, L, 1);
        release(claim);
        return -1;
    }
    const int base = lua_gettop(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_pushlightuserdata(L, coroutine);
    const int moved = lua_pcall(L, 1, LUA_MULTRET, 0);
    release(claim);
    if (moved != 0) {
        return lua_error(L);
    }
    return lua_gettop(L) - base;
}

int coroutine_resume(lua_State* L) {
    lua_State* coroutine = lua_tothread(L, 1);
    luaL_argcheck(L, coroutine != nullptr, 1, "coroutine expected");
    const int results = resume_claimed(L, coroutine, lua_gettop(L) - 1);
    lua_pushboolean(L, results >= 0 ? 1 : 0);
    const int values = results >= 0 ? results : 1;
    lua_insert(L, -(values + 1));
    return values + 1;
}

// A wrapped coroutine's call raises its errors, a message with the caller's position first.
int call_wrapped(lua_State* L) {
    lua_State* coroutine = lua_tothread(L, lua_upvalueindex(2));
    const int results = resume_claimed(L, coroutine, lua_gettop(L));
    if (results >= 0) {
        return results;
    }
    if (lua_isstring(L, -1) != 0) {
        luaL_where(L, 1);
        lua_insert(L, -2);
        lua_concat(L, 2);
    }
    return lua_error(L);
}

int coroutine_wrap(lua_State* L) {
    luaL_argcheck(L, lua_isfunction(L, 1) && !lua_iscfunction(L, 1), 1, "Lua function expected");
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_State* coroutine = lua_newthread(L);
    lua_pushvalue(L, 1);
    lua_xmove(L, coroutine, 1);
    lua_pushcclosure(L, call_wrapped, 2);
    return 1;
}

}  // namespace

void replace_coroutine_resume(lua_State* state) {
    lua_getglobal(state, LUA_COLIBNAME);
    lua_pushcfunction(state, move_results);
    lua_pushvalue(state, -1);
    lua_pushcclosure(state, coroutine_resume, 1);
    lua_setfield(state, -3, "resume");
    lua_pushcclosure(state, coroutine_wrap, 1);
    lua_setfield(state, -2, "wrap");
    lua_pop(state, 1);
}
