#include "script/interpreter.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <new>
#include <vector>

#include "script/live_records.h"
#include "script/script_alloc.h"
#include "script/section_list.h"

namespace {

int panic(lua_State* state) {
    const char* message = lua_tostring(state, -1);
    std::fprintf(stderr, kPanicFormat, message != nullptr ? message : "?");
    std::fflush(stderr);
    return 0;
}

// A script thread holds its interpreter while it runs on it. A stopped session's interpreter may
// still be held when the next session's threads hold theirs, so each interpreter is held on its own.
struct Hold {
    lua_State* state;
    int count;
    ORVSESSION* close_for;
};

struct Holds {
    std::mutex mutex;
    std::vector<Hold> held;

    std::vector<Hold>::iterator find(lua_State* state) {
        return std::find_if(held.begin(), held.end(),
                            [&](const Hold& hold) { return hold.state == state; });
    }
};

// Never destroyed: a script thread may still release its hold while the process exits, after
// the static destructors ran. The unload gives its storage back.
Holds& holds() {
    alignas(Holds) static unsigned char storage[sizeof(Holds)];
    static Holds* const instance = new (storage) Holds;
    return *instance;
}

void close_now(ORVSESSION* session, lua_State* state) {
    vek_lua_delete_critical_sections(session, interpreter_identity(state));
    // The identity may name the next interpreter once this one is gone.
    forget_live_records_of(interpreter_identity(state));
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

const void* interpreter_identity(lua_State* state) { return lua_topointer(state, LUA_REGISTRYINDEX); }

void interpreter_hold(lua_State* state) {
    Holds& h = holds();
    const std::lock_guard<std::mutex> guard(h.mutex);
    auto hold = h.find(state);
    if (hold == h.held.end()) {
        h.held.push_back(Hold{state, 0, nullptr});
        hold = h.held.end() - 1;
    }
    ++hold->count;
}

void interpreter_release(lua_State* state) {
    Holds& h = holds();
    ORVSESSION* close_for = nullptr;
    {
        const std::lock_guard<std::mutex> guard(h.mutex);
        const auto hold = h.find(state);
        if (hold == h.held.end() || --hold->count > 0) {
            return;
        }
        close_for = hold->close_for;
        h.held.erase(hold);
    }
    if (close_for != nullptr) {
        close_now(close_for, state);
    }
}

void interpreter_close(ORVSESSION* session, lua_State* state) {
    Holds& h = holds();
    {
        const std::lock_guard<std::mutex> guard(h.mutex);
        const auto hold = h.find(state);
        if (hold != h.held.end()) {
            hold->close_for = session;
            return;
        }
    }
    close_now(session, state);
}

void release_interpreter_hold_records() noexcept {
    Holds& h = holds();
    const std::lock_guard<std::mutex> guard(h.mutex);
    std::vector<Hold>().swap(h.held);
}
