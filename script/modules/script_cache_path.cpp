#include "modules/script_cache_path.h"

#include <string_view>

#include "lauxlib.h"
#include "script/session_global.h"
#include "store/cache_path.h"

namespace {

std::u16string_view cache_dir_of(const ORVSESSION* session) {
    const std::u16string_view field(session->cache_dir, std::size(session->cache_dir));
    return field.substr(0, field.find(u'\0'));
}

bool build_for_session(const ORVSESSION* session, const char* name, char16_t* out) noexcept {
    try {
        return store::build_cache_path(cache_dir_of(session), name, out);
    } catch (...) {
        return false;
    }
}

}  // namespace

bool build_cache_path(lua_State* L, const char* name, char16_t* out, int position) {
    if (position != kSessionOnTop) {
        lua_getglobal(L, kSessionGlobal);
    }
    // A script that passed more arguments than the caller counted, or replaced "sess", leaves
    // something else in the slot.
    if (lua_type(L, position) != LUA_TLIGHTUSERDATA || lua_touserdata(L, position) == nullptr) {
        luaL_error(L, "the global \"%s\" holds no session", kSessionGlobal);
    }
    const auto* session = static_cast<const ORVSESSION*>(lua_touserdata(L, position));
    return build_for_session(session, name, out);
}

void cache_path_or_empty(lua_State* L, const char* name, char16_t* out) {
    out[0] = 0;
    build_cache_path(L, name, out, lua_gettop(L) + 1);
}
