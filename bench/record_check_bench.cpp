// The check that a light value is a live record of the call's kind: orvcell.get on a light cell,
// looked up among many live records, against a get that takes the light value's address as it
// is, as the binding did before it checked (the same stack work, the key compared, the field
// read), and against the binding on a full userdata cell, which it checks by its metatable.
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "anchor_ratio.h"
#include "corvane/records.h"
#include "lauxlib.h"
#include "modules/orvcell_module.h"
#include "script/live_records.h"

namespace {

// As many other records as a game with many cells and many sessions' worth would leave.
constexpr int kOtherRecords = 10000;

// The get without the check: the address as the record, one key compared.
int unchecked_get(lua_State* L) {
    const auto* cell = static_cast<const ORVCELL*>(lua_touserdata(L, 1));
    std::size_t length = 0;
    const char* key = luaL_checklstring(L, 2, &length);
    if (cell == nullptr || length != 7 || std::memcmp(key, "cell_id", 7) != 0) {
        lua_pushnil(L);
    } else {
        lua_pushnumber(L, cell->cell_id);
    }
    return 1;
}

struct CheckedCalls {
    CheckedCalls() : state(luaL_newstate()), others(kOtherRecords) {
        if (state == nullptr) {
            std::abort();
        }
        open_orvcell_module(state);
        for (ORVCELL& other : others) {
            remember_live_record(state, &other, RecordKind::kCell);
        }
        light_cell.cell_id = 7;
        remember_live_record(state, &light_cell, RecordKind::kCell);
        lua_pushlightuserdata(state, &light_cell);
        lua_setglobal(state, "LIGHT");
        auto* full = static_cast<ORVCELL*>(lua_newuserdata(state, sizeof(ORVCELL)));
        std::memset(full, 0, sizeof *full);
        full->cell_id = 7;
        luaL_getmetatable(state, kCellMetatable);
        lua_setmetatable(state, -2);
        lua_setglobal(state, "FULL");
        lua_getglobal(state, "orvcell");
        lua_getfield(state, -1, "get");
        lua_setglobal(state, "GET");
        lua_pop(state, 1);
        lua_pushcfunction(state, unchecked_get);
        lua_setglobal(state, "UNCHECKED_GET");
    }

    lua_State* state;
    ORVCELL light_cell{};
    std::vector<ORVCELL> others;
};

CheckedCalls& checked_calls() {
    static CheckedCalls instance;
    return instance;
}

void get_cell_id(benchmark::State& bench, const char* get, const char* cell) {
    lua_State* L = checked_calls().state;
    for (auto _ : bench) {
        lua_getglobal(L, get);
        lua_getglobal(L, cell);
        lua_pushliteral(L, "cell_id");
        if (lua_pcall(L, 2, 1, 0) != 0 || lua_tonumber(L, -1) != 7) {
            bench.SkipWithError("the get failed");
            break;
        }
        lua_pop(L, 1);
    }
}

void get_of_a_checked_light_cell(benchmark::State& bench) { get_cell_id(bench, "GET", "LIGHT"); }
void unchecked_get_of_a_light_cell(benchmark::State& bench) {
    get_cell_id(bench, "UNCHECKED_GET", "LIGHT");
}
void get_of_a_full_userdata_cell(benchmark::State& bench) { get_cell_id(bench, "GET", "FULL"); }

}  // namespace

BENCHMARK(get_of_a_checked_light_cell);
BENCHMARK(unchecked_get_of_a_light_cell);
BENCHMARK(get_of_a_full_userdata_cell);
CORVANE_COMPARE_TO_ANCHOR(get_of_a_checked_light_cell, unchecked_get_of_a_light_cell);
CORVANE_COMPARE_TO_ANCHOR(get_of_a_checked_light_cell, get_of_a_full_userdata_cell);
