// string.dump in the canonical chunk form that the loaders take, whatever the host's own form.
#include <cstring>
#include <vector>

#include "lauxlib.h"
#include "lualib.h"
#include "script/chunk_codec.h"
#include "script/library_set.h"

namespace {

// Writes the canonical form of the native chunk into out, which holds at least native_size bytes
// (the canonical form is never longer). Its size, or 0 when it cannot be made.
size_t write_canonical(const char* native, size_t native_size, void* out) noexcept {
    try {
        std::vector<uint8_t> canonical;
        if (chunk_to_canonical(reinterpret_cast<const uint8_t*>(native), native_size, canonical) !=
                ChunkStatus::kOk ||
            canonical.size() > native_size) {
            return 0;
        }
        std::memcpy(out, canonical.data(), canonical.size());
        return canonical.size();
    } catch (...) {
        return 0;
    }
}

int canonical_dump(lua_State* state) {
    luaL_checktype(state, 1, LUA_TFUNCTION);
    lua_settop(state, 1);
    lua_pushvalue(state, lua_upvalueindex(1));
    lua_insert(state, 1);
    lua_call(state, 1, 1);
    size_t native_size = 0;
    const char* native = lua_tolstring(state, -1, &native_size);
    // Room for the result is taken from the interpreter first, so that nothing of ours is left
    // behind should that raise.
    void* out = lua_newuserdata(state, native_size);
    const size_t size = write_canonical(native, native_size, out);
    if (size == 0) {
        return luaL_error(state, "unable to dump given function");
    }
    lua_pushlstring(state, static_cast<const char*>(out), size);
    return 1;
}

}  // namespace

int open_string_library(lua_State* state) {
    lua_pushcfunction(state, luaopen_string);
    lua_pushvalue(state, 1);
    lua_call(state, 1, 1);
    lua_getfield(state, -1, "dump");
    lua_pushcclosure(state, canonical_dump, 1);
    lua_setfield(state, -2, "dump");
    return 0;
}
