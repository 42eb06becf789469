// load, loadstring, loadfile and dofile of the base library, through the one loader. Their results
// and messages are Lua's own. coroutine.resume and coroutine.wrap claim the coroutine first.
#include "lauxlib.h"
#include "lualib.h"
#include "script/chunk_loader.h"
#include "script/library_set.h"
#include "shared_coroutines.h"

namespace {

// The function, or nil and the message.
int load_results(lua_State* state, int status) {
    if (status == 0) {
        return 1;
    }
    lua_pushnil(state);
    lua_insert(state, -2);
    return 2;
}

int base_loadstring(lua_State* state) {
    size_t size = 0;
    const char* chunk = luaL_checklstring(state, 1, &size);
    const char* chunk_name = luaL_optstring(state, 2, chunk);
    return load_results(state, load_chunk(state, chunk, size, chunk_name));
}

// Lua reads a reader's pieces inside its protected load, so a reader that fails makes load
// return nil and the message rather than raise. An empty piece ends the chunk, as nil does.
int gather_pieces(lua_State* state) {
    luaL_Buffer buffer;
    luaL_buffinit(state, &buffer);
    for (;;) {
        lua_pushvalue(state, 1);
        lua_call(state, 0, 1);
        if (lua_isnil(state, -1) || (lua_isstring(state, -1) && lua_objlen(state, -1) == 0)) {
            lua_pop(state, 1);
            break;
        }
        if (!lua_isstring(state, -1)) {
            return luaL_error(state, "reader function must return a string");
        }
        luaL_addvalue(&buffer);
    }
    luaL_pushresult(&buffer);
    return 1;
}

int base_load(lua_State* state) {
    const char* chunk_name = luaL_optstring(state, 2, "=(load)");
    luaL_checktype(state, 1, LUA_TFUNCTION);
    lua_settop(state, 2);
    lua_pushcfunction(state, gather_pieces);
    lua_pushvalue(state, 1);
    const int status = lua_pcall(state, 1, 1, 0);
    if (status != 0) {
        return load_results(state, status);
    }
    size_t size = 0;
    const char* chunk = lua_tolstring(state, -1, &size);
    return load_results(state, load_chunk(state, chunk, size, chunk_name));
}

int base_loadfile(lua_State* state) {
    const char* filename = luaL_optstring(state, 1, nullptr);
    return load_results(state, load_chunk_file(state, filename));
}

int base_dofile(lua_State* state) {
    const char* filename = luaL_optstring(state, 1, nullptr);
    const int base = lua_gettop(state);
    if (load_chunk_file(state, filename) != 0) {
        return lua_error(state);
    }
    lua_call(state, 0, LUA_MULTRET);
    return lua_gettop(state) - base;
}

constexpr luaL_Reg kLoaders[] = {
    {"load", base_load},
    {"loadstring", base_loadstring},
    {"loadfile", base_loadfile},
    {"dofile", base_dofile},
};

}  // namespace

int open_base_library(lua_State* state) {
    lua_pushcfunction(state, luaopen_base);
    lua_pushvalue(state, 1);
    lua_call(state, 1, 0);
    replace_coroutine_resume(state);
    for (const luaL_Reg& loader : kLoaders) {
        lua_pushcfunction(state, loader.func);
        lua_setglobal(state, loader.name);
    }
    return 0;
}
