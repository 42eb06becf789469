// debug.print hands the script's text to the log callback as it is; debug.run_bytes loads a chunk
// on the session's main state and calls a global it defines. Neither reports a failure to the
// script: they log it or let it pass.
#include "modules/debug_module.h"

#include <cstdint>
#include <mutex>
#include <new>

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

struct RunBytes {
    ORVSESSION* session;
    const char* chunk;
    size_t size;
    const char* name;
};

// On the main state, protected: a memory error while loading or fetching the global ends the
// protected call instead of reaching the main state's panic.
int run_bytes_on_main(lua_State* main) {
    const auto* run = static_cast<const RunBytes*>(lua_touserdata(main, 1));
    lua_pop(main, 1);
    if (!lua_checkstack(main, kRunBytesSlots)) {
        return 0;
    }
    if (load_chunk(main, run->chunk, run->size, kRunBytesChunkName) != 0) {
        lua_pop(main, 1);
        return 0;
    }
    if (lua_pcall(main, 0, 0, 0) != 0) {
        log_failure(run->session, main, "script_run");
        return 0;
    }
    lua_getfield(main, LUA_GLOBALSINDEX, run->name);
    if (lua_pcall(main, 0, 0, 0) != 0) {
        log_failure(run->session, main, "vek_lua_debug_runbytes");
    }
    return 0;
}

// The main state has one stack: two threads running chunks on it at once would push and pop
// each other's values. Process-wide, as a run may outlast the session that started it, and never
// destroyed, as a script thread may still run when exit handlers do. Recursive, because a chunk
// may call run_bytes itself, on the same stack.
std::recursive_mutex& main_stack_lock() {
    alignas(std::recursive_mutex) static unsigned char storage[sizeof(std::recursive_mutex)];
    static std::recursive_mutex* const lock = new (storage) std::recursive_mutex;
    return *lock;
}

// Runs on the main state, from whichever OS thread the caller is on, one caller at a time; the
// calls are not counted as calls in flight.
int vek_lua_debug_runbytes(lua_State* L) {
    RunBytes run{nullptr, nullptr, 0, nullptr};
    run.chunk = luaL_checklstring(L, 1, &run.size);
    run.name = luaL_checkstring(L, 2);
    run.session = check_script_session(L);
    lua_State* main = check_script_interpreter(L, run.session);
    // Locked and unlocked by hand: nothing between raises, and the lock is taken without the
    // interpreter lock (a C function runs without it), so no thread holds one waiting for the other.
    main_stack_lock().lock();
    if (lua_cpcall(main, run_bytes_on_main, &run) != 0) {
        lua_pop(main, 1);
    }
    main_stack_lock().unlock();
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
