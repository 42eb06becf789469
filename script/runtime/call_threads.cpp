#include "script/call_threads.h"

#include "lauxlib.h"

namespace {

lua_State* g_call_threads[kCallThreadCount] = {};

// The registry references are never released: the threads live as long as the state.
int create_threads(lua_State* state) {
    for (lua_State*& slot : g_call_threads) {
        slot = lua_newthread(state);
        luaL_ref(state, LUA_REGISTRYINDEX);
    }
    return 0;
}

}  // namespace

int32_t script_create_call_threads(ORVSESSION* session) {
    auto* state = static_cast<lua_State*>(session->internal->script_state);
    if (lua_cpcall(state, create_threads, nullptr) != 0) {
        lua_pop(state, 1);
        forget_call_threads();
        return ORV_ERR_SCRIPT;
    }
    return ORV_OK;
}

lua_State* call_thread(int slot) {
    return slot >= 0 && slot < kCallThreadCount ? g_call_threads[slot] : nullptr;
}

void forget_call_threads() {
    for (lua_State*& slot : g_call_threads) {
        slot = nullptr;
    }
}
