#include "modules/module_registry.h"

#include "lauxlib.h"
#include "lualib.h"
#include "modules/bit_module.h"
#include "modules/crypt_module.h"
#include "modules/debug_module.h"
#include "modules/fs_module.h"
#include "modules/orvbeacon_module.h"
#include "modules/orvcell_module.h"
#include "modules/orvhttp_module.h"
#include "modules/orvsession_module.h"
#include "modules/reg_module.h"
#include "modules/thread_module.h"
#include "modules/xml_module.h"
#include "script/error_text.h"
#include "script/library_set.h"
#include "script/session_global.h"

namespace {

struct Opener {
    const char* name;
    lua_CFunction open;
};

// Everything a session's scripts find, in the order of registration. The host modules come first,
// in this order as they are added: bit, socket, orvhttp, crypt, xml, fs, orvcell, orvbeacon,
// orvsession, debug, thread, reg. The standard libraries follow, so that a host module keeps a
// standard name only where no standard library of that name is opened (the host debug module:
// the standard one is never opened). Each opener is called with its name as its only argument.
constexpr Opener kOpeners[] = {
    {"bit", open_bit_module},
    {"socket", open_socket_library},
    {"orvhttp", open_orvhttp_module},
    {"crypt", open_crypt_module},
    {"xml", open_xml_module},
    {"fs", open_fs_module},
    {"orvcell", open_orvcell_module},
    {"orvbeacon", open_orvbeacon_module},
    {"orvsession", open_orvsession_module},
    {"debug", open_debug_module},
    {"thread", open_thread_module},
    {"reg", open_reg_module},
    {"", open_base_library},
    {LUA_TABLIBNAME, luaopen_table},
    {LUA_IOLIBNAME, open_io_library},
    {LUA_OSLIBNAME, open_os_library},
    {LUA_STRLIBNAME, open_string_library},
    {LUA_MATHLIBNAME, luaopen_math},
};

int register_all(lua_State* state) {
    auto* session = static_cast<ORVSESSION*>(lua_touserdata(state, 1));
    for (const Opener& opener : kOpeners) {
        lua_pushcfunction(state, opener.open);
        lua_pushstring(state, opener.name);
        lua_call(state, 1, 0);
    }
    publish_session(state, session);
    return 0;
}

}  // namespace

int32_t script_register_modules(ORVSESSION* session) {
    auto* state = static_cast<lua_State*>(session->internal->script_state);
    if (lua_cpcall(state, register_all, session) != 0) {
        log_error_value(session, "script_register_modules", state);
        lua_pop(state, 1);
        return ORV_ERR_SCRIPT;
    }
    return ORV_OK;
}
