#include "modules/notify_functions.h"

#include <cstdint>

#include "corvane/records.h"
#include "lauxlib.h"
#include "modules/number_conversion.h"
#include "modules/session_access.h"

namespace {

int vek_lua_notifycache(lua_State* L) {
    ORVSESSION* session = check_script_session(L);
    if (session->notify_cache_callback != nullptr) {
        session->notify_cache_callback(session);
    }
    return 0;
}

int vek_lua_notifyprogress(lua_State* L) {
    const auto first = static_cast<int32_t>(truncate_to_low32(luaL_checknumber(L, 1)));
    const auto second = static_cast<int32_t>(truncate_to_low32(luaL_checknumber(L, 2)));
    ORVSESSION* session = check_script_session(L);
    if (session->notify_progress_callback != nullptr) {
        session->notify_progress_callback(session, first, second);
    }
    return 0;
}

}  // namespace

void register_notify_functions(lua_State* L) {
    lua_register(L, "orv_notifycache", vek_lua_notifycache);
    lua_register(L, "orv_notifyprogress", vek_lua_notifyprogress);
}
