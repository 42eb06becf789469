#include "modules/record_binding.h"

#include <cstdio>

namespace {

constexpr std::size_t kUnknownKeyRoom = 80;

}  // namespace

void* userdata_address(lua_State* L, int index) {
    const int type = lua_type(L, index);
    return type == LUA_TLIGHTUSERDATA || type == LUA_TUSERDATA ? lua_touserdata(L, index) : nullptr;
}

void* record_address(lua_State* L, int index, const char* metatable_name, std::size_t record_size) {
    const int type = lua_type(L, index);
    if (type == LUA_TLIGHTUSERDATA) {
        return lua_touserdata(L, index);
    }
    if (type != LUA_TUSERDATA || lua_objlen(L, index) < record_size || !lua_getmetatable(L, index)) {
        return nullptr;
    }
    luaL_getmetatable(L, metatable_name);
    const bool of_kind = lua_rawequal(L, -1, -2) != 0;
    lua_pop(L, 2);
    return of_kind ? lua_touserdata(L, index) : nullptr;
}

RecordArgument record_argument(lua_State* L, int index, const RecordKindInfo& kind) {
    return {record_address(L, index, kind.metatable_name, kind.record_size),
            lua_type(L, index) == LUA_TLIGHTUSERDATA};
}

void refuse_record(lua_State* L, int index, const RecordKindInfo& kind) {
    luaL_argerror(L, index, lua_pushfstring(L, "not a live %s", kind.name));
    // luaL_argerror does not return; this keeps the compiler's view of it.
    __builtin_unreachable();
}

std::string_view check_record_key(lua_State* L, int index) {
    std::size_t length = 0;
    const char* key = luaL_checklstring(L, index, &length);
    return {key, length};
}

void push_unknown_key(lua_State* L, const char* kind, std::string_view key) {
    char text[kUnknownKeyRoom];
    // Like the native text, the key ends at its first zero byte.
    std::snprintf(text, sizeof text, "<%s.%s:Unknown>", kind, key.data());
    lua_pushstring(L, text);
}

int convert_record_reference(lua_State* L, const char* metatable_name, std::size_t record_size) {
    lua_pushlightuserdata(L, record_address(L, 1, metatable_name, record_size));
    luaL_getmetatable(L, metatable_name);
    lua_setmetatable(L, -2);
    return 1;
}

void register_record_kind(lua_State* L, const char* metatable_name, const char* module_name,
                          const luaL_Reg* functions) {
    luaL_register(L, module_name, functions);
    // The metatable's handlers are the module's own functions, not copies of them.
    luaL_newmetatable(L, metatable_name);
    lua_getfield(L, -2, "get");
    lua_setfield(L, -2, "__index");
    lua_getfield(L, -2, "set");
    lua_setfield(L, -2, "__newindex");
    lua_pop(L, 2);
}
