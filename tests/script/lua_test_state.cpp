#include "script/lua_test_state.h"

#include "script/chunk_codec.h"
#include "support/lua_chunks.h"

namespace lua_test {

StatePointer open_state() {
    StatePointer state(luaL_newstate());
    if (state) {
        luaL_openlibs(state.get());
    }
    return state;
}

int load_canonical(lua_State* state, const std::vector<uint8_t>& chunk, const char* chunk_name) {
    std::vector<uint8_t> native;
    const ChunkStatus status = chunk_to_native(chunk.data(), chunk.size(), native);
    if (status != ChunkStatus::kOk) {
        lua_pushstring(state, chunk_error_message(status, chunk_name).c_str());
        return LUA_ERRSYNTAX;
    }
    return luaL_loadbuffer(state, reinterpret_cast<const char*>(native.data()), native.size(), chunk_name);
}

std::string run_source(lua_State* state, const std::string& source) {
    const int base = lua_gettop(state);
    int status = load_canonical(state, test_support::compile_lua(source, "=test"), "=test");
    if (status == 0) {
        status = lua_pcall(state, 0, LUA_MULTRET, 0);
    }
    std::string text = status == 0 ? "" : "error: ";
    for (int index = base + 1; index <= lua_gettop(state); ++index) {
        lua_getglobal(state, "tostring");
        lua_pushvalue(state, index);
        lua_call(state, 1, 1);
        if (index > base + 1) {
            text += ",";
        }
        text += lua_tostring(state, -1);
        lua_pop(state, 1);
    }
    lua_settop(state, base);
    return text;
}

}  // namespace lua_test
