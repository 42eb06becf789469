#include "script_call.h"

#include <utility>

#include "lauxlib.h"
#include "modules/number_conversion.h"
#include "modules/orvcell_module.h"
#include "script/call_threads.h"
#include "script/error_text.h"
#include "script/live_records.h"
#include "script/protected_call.h"

namespace {

// The registry key of the dispatcher: its address is unique in the process.
const char kDispatcherKey = 0;

struct Exchange {
    const ScriptCall* call;
    ScriptAnswer answer;
};

// The cell stays a live record of the interpreter until its content is freed, the wrapper
// releases it or the interpreter closes.
void push_cell(lua_State* L, ORVCELL* cell, int metatable_index) {
    if (!remember_live_record(L, cell, RecordKind::kCell)) {
        luaL_error(L, "not enough memory to hand over a cell");
    }
    lua_pushlightuserdata(L, cell);
    lua_pushvalue(L, metatable_index);
    lua_setmetatable(L, -2);
}

uint32_t age(const ServedViews& views, uint32_t at_ms) { return views.now_ms - at_ms; }

void set_number(lua_State* L, const char* key, uint32_t value) {
    lua_pushnumber(L, value);
    lua_setfield(L, -2, key);
}

// { id, length, start_age }, the age in milliseconds before the worker took the track: differences
// taken here in 32 bits, so that the clock's wrap never reaches the script.
void push_run(lua_State* L, const ServedViews& views, const ViewRun& run) {
    lua_createtable(L, 0, 3);
    set_number(L, "id", run.id);
    set_number(L, "length", run.last_ms - run.start_ms);
    set_number(L, "start_age", age(views, run.start_ms));
}

// The views table: the ended views at 1 to n, the open one at "open", the views that found no
// room at "lost".
void push_views(lua_State* L, const ServedViews& views) {
    lua_createtable(L, static_cast<int>(views.ended_count), 2);
    for (uint32_t i = 0; i < views.ended_count && i < kMaxEndedViews; ++i) {
        push_run(L, views, views.ended[i]);
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    if (views.open.id != 0) {
        push_run(L, views, views.open);
        lua_setfield(L, -2, "open");
    }
    set_number(L, "lost", views.lost_count);
}

// Returns the number of arguments pushed.
int push_arguments(lua_State* L, const ScriptCall& call) {
    switch (call.arguments) {
        case ScriptArguments::kNone:
            return 0;
        case ScriptArguments::kDeadline:
            lua_pushnumber(L, call.deadline);
            return 1;
        case ScriptArguments::kCellTable: {
            luaL_getmetatable(L, kCellMetatable);
            const int metatable = lua_gettop(L);
            lua_createtable(L, call.count > 0 ? call.count : 0, 1);
            for (int32_t i = 1; i <= call.count; ++i) {
                push_cell(L, &call.cells[i - 1], metatable);
                lua_rawseti(L, -2, i);
            }
            lua_pushnumber(L, call.count);
            lua_setfield(L, -2, "n");
            lua_remove(L, metatable);
            return 1;
        }
        case ScriptArguments::kTrackedCell:
            luaL_getmetatable(L, kCellMetatable);
            push_cell(L, call.cells, lua_gettop(L));
            lua_remove(L, -2);
            lua_pushnumber(L, call.size);
            lua_pushnumber(L, call.angle);
            if (call.views == nullptr) return 3;
            push_views(L, *call.views);
            return 4;
    }
    return 0;
}

// Runs protected: a missing global, the script's own errors and memory refused while the
// arguments are pushed all end here as errors.
int invoke(lua_State* L) {
    auto* exchange = static_cast<Exchange*>(lua_touserdata(L, 1));
    const ScriptCall& call = *exchange->call;
    lua_getglobal(L, call.function);
    lua_call(L, push_arguments(L, call), 1);
    // lua_tonumber reads a numeric string without changing it and gives 0 for anything else.
    exchange->answer.result = static_cast<int32_t>(truncate_to_low32(lua_tonumber(L, -1)));
    return 0;
}

void take_error(lua_State* L, ScriptAnswer* answer) noexcept {
    answer->failed = true;
    try {
        answer->error = lua_isstring(L, -1) ? error_text(L, -1) : "(null)";
    } catch (...) {
        // No memory for the text: the line is logged without it.
        answer->error.clear();
    }
}

// The counted call. It catches every error of the script call itself, so that nothing is left
// on the thread's stack once the count has gone down: from then on a stop's teardown on another
// thread may close the interpreter at any moment.
int dispatch(lua_State* L) {
    auto* exchange = static_cast<Exchange*>(lua_touserdata(L, 1));
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_pushlightuserdata(L, exchange);
    if (lua_pcall(L, 1, 0, 0) != 0) {
        take_error(L, &exchange->answer);
        lua_pop(L, 1);
    }
    return 0;
}

int install_dispatcher(lua_State* L) {
    lua_pushlightuserdata(L, const_cast<char*>(&kDispatcherKey));
    lua_pushcfunction(L, invoke);
    lua_pushcclosure(L, dispatch, 1);
    lua_rawset(L, LUA_REGISTRYINDEX);
    return 0;
}

}  // namespace

int32_t prepare_script_calls(ORVSESSION* session) {
    auto* state = static_cast<lua_State*>(session->internal->script_state);
    if (lua_cpcall(state, install_dispatcher, nullptr) != 0) {
        lua_pop(state, 1);
        return ORV_ERR_SCRIPT;
    }
    return ORV_OK;
}

ScriptAnswer call_script(ORVSESSION* session, const ScriptCall& call) noexcept {
    Exchange exchange{&call, {}};
    lua_State* thread = call_thread(call.slot);
    // A record whose state says running although no interpreter was started (a host that filled
    // it in itself) has no script to answer.
    if (thread == nullptr) {
        exchange.answer.failed = true;
        try {
            exchange.answer.error = "no client script is running";
        } catch (...) {
        }
        return exchange.answer;
    }
    // Two values fit the room every thread keeps free, so these pushes allocate nothing.
    lua_pushlightuserdata(thread, const_cast<char*>(&kDispatcherKey));
    lua_rawget(thread, LUA_REGISTRYINDEX);
    lua_pushlightuserdata(thread, &exchange);
    std::string refused;
    // Only entering the dispatcher itself can fail here, when the interpreter's memory runs out.
    if (vek_lua_pcall_safe(session, thread, 1, 0, 0, &refused) != 0) {
        exchange.answer.failed = true;
        exchange.answer.error = std::move(refused);
        if (session->internal != nullptr) {
            lua_pop(thread, 1);
        }
    }
    return std::move(exchange.answer);
}
