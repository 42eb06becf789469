#include "script/interpreter.h"

#include <cstdio>
#include <mutex>

#include "script/script_alloc.h"
#include "script/section_list.h"

namespace {

int panic(lua_State* state) {
    const char* message = lua_tostring(state, -1);
    std::fprintf(stderr, kPanicFormat, message != nullptr ? message : "?");
    std::fflush(stderr);
    return 0;
}

// The library serves one session at a time, so one interpreter at a time is held.
struct Holds {
    std::mutex mutex;
    lua_State* state = nullptr;
    int count = 0;
    ORVSESSION* close_for = nullptr;
};

Holds& holds() {
    static Holds instance;
    return instance;
}

void close_now(ORVSESSION* session, lua_State* state) {
    vek_lua_delete_critical_sections(session);
    lua_close(state);
}

}  // namespace

lua_State* interpreter_create(ORVSESSION* session) {
    lua_State* state = lua_newstate(script_alloc, session);
    if (state != nullptr) {
        lua_atpanic(state, panic);
    }
    return state;
}

void interpreter_hold(lua_State* state) {
    Holds& h = holds();
    const std::lock_guard<std::mutex> guard(h.mutex);
    if (h.state != state) {
        h.state = state;
        h.count = 0;
        h.close_for = nullptr;
    }
    ++h.count;
}

void interpreter_release(lua_State* state) {
    Holds& h = holds();
    ORVSESSION* close_for = nullptr;
    {
        const std::lock_guard<std::mutex> guard(h.mutex);
        if (h.state != state || h.count == 0) {
            return;
        }
        if (--h.count == 0 && h.close_for != nullptr) {
            close_for = h.close_for;
            h.state = nullptr;
            h.close_for = nullptr;
        }
    }
    if (close_for != nullptr) {
        close_now(close_for, state);
    }
}

void interpreter_close(ORVSESSION* session, lua_State* state) {
    Holds& h = holds();
    {
        const std::lock_guard<std::mutex> guard(h.mutex);
        if (h.state == state && h.count > 0) {
            h.close_for = session;
            return;
        }
        if (h.state == state) {
            h.state = nullptr;
        }
    }
    close_now(session, state);
}
