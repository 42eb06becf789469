// debug.print hands the script's text to the log callback as it is; debug.run_bytes loads a chunk
// on the session's main state and calls a global it defines. Neither reports a failure to the
// script: they log it or let it pass.
#include "modules/debug_module.h"

#include <cstdint>

#include "lauxlib.h"
#include "modules/number_conversion.h"
#include "modules/session_access.h"
#include "script/chunk_loader.h"
#include "script/error_text.h"

namespace {

constexpr const char* kRunBytesChunkName = "debug.runbytes";
// The loaded function, or the global and then an error value.
constexpr int kRunBytesSlots = 2;

// A text argument that is neither text nor a number reaches the log as an empty text.
int vek_lua_debug_print(lua_State* L) {
    const uint32_t level = truncate_to_low32(lua_tonumber(L, 1));
    const char* text = lua_tostring(L, 2);
    ORVSESSION* session = check_script_session(L);
    if (session->log_callback != nullptr && (level & session->debug_level) != 0) {
        session->log_callback(session, level, text != nullptr ? text : "");
    }
    return 0;
}

// Logs the error value on top of main under the function's name, and pops it.
void log_failure(ORVSESSION* session, lua_State* main, const char* function) {
    log_error_value(session, function, main);
    lua_pop(main, 1);
}

// Runs on the main state, from whichever OS thread the caller is on; the calls are not counted
// as calls in flight.
int vek_lua_debug_runbytes(lua_State* L) {
    size_t size = 0;
    const char* chunk = luaL_checklstring(L, 1, &size);
    const char* name = luaL_checkstring(L, 2);
    ORVSESSION* session = check_script_session(L);
    lua_State* main = check_script_interpreter(L, session);
    if (!lua_checkstack(main, kRunBytesSlots)) {
        return 0;
    }
    if (load_chunk(main, chunk, size, kRunBytesChunkName) != 0) {
        lua_pop(main, 1);
        return 0;
    }
    if (lua_pcall(main, 0, 0, 0) != 0) {
        log_failure(session, main, "script_run");
        return 0;
    }
    lua_getfield(main, LUA_GLOBALSINDEX, name);
    if (lua_pcall(main, 0, 0, 0) != 0) {
        log_failure(session, main, "vek_lua_debug_runbytes");
    }
    return 0;
}

constexpr luaL_Reg kDebugFunctions[] = {
    {"print", vek_lua_debug_print},
    {"run_bytes", vek_lua_debug_runbytes},
    {nullptr, nullptr},
};

}  // namespace

int open_debug_module(lua_State* L) {
    luaL_register(L, "debug", kDebugFunctions);
    lua_pop(L, 1);
    return 0;
}
