// A script call through vek_lua_pcall_safe (the counter, the stopping test) against a bare
// lua_pcall of the same Lua function on the same thread.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "anchor_ratio.h"
#include "modules/module_registry.h"
#include "script/call_threads.h"
#include "script/protected_call.h"
#include "script/script_runtime.h"
#include "support/lua_chunks.h"

namespace {

// One session for the whole run, started with a script whose function does a little work.
struct BenchSession {
    BenchSession() {
        session.internal = static_cast<ORVINTERNAL*>(std::calloc(1, sizeof(ORVINTERNAL)));
        session.internal->sdk_state = ORV_STATE_RUNNING;
        const std::vector<uint8_t> chunk =
            test_support::compile_lua("function orv_track_cell(size) return size * 2 + 1 end",
                                      "clientscript");
        ScriptPackageInfo info{};
        info.content_length = static_cast<int32_t>(chunk.size());
        info.payload = static_cast<uint8_t*>(std::malloc(chunk.size() + 1));
        std::memcpy(info.payload, chunk.data(), chunk.size());
        if (script_run(&session, &info) != ORV_OK || script_register_modules(&session) != ORV_OK ||
            script_create_call_threads(&session) != ORV_OK) {
            std::abort();
        }
        thread = call_thread(kTrackCellSlot);
    }

    ORVSESSION session{};
    lua_State* thread = nullptr;
};

BenchSession& bench_session() {
    static BenchSession instance;
    return instance;
}

void push_call(lua_State* thread, double size) {
    lua_getglobal(thread, "orv_track_cell");
    lua_pushnumber(thread, size);
}

void pcall_safe_round_trip(benchmark::State& state) {
    BenchSession& bench = bench_session();
    double size = 0;
    for (auto _ : state) {
        push_call(bench.thread, size);
        if (vek_lua_pcall_safe(&bench.session, bench.thread, 1, 1, 0) != 0) {
            state.SkipWithError("the script call failed");
            break;
        }
        size = lua_tonumber(bench.thread, -1) - size;
        lua_pop(bench.thread, 1);
    }
    benchmark::DoNotOptimize(size);
}

void bare_lua_pcall(benchmark::State& state) {
    BenchSession& bench = bench_session();
    double size = 0;
    for (auto _ : state) {
        push_call(bench.thread, size);
        if (lua_pcall(bench.thread, 1, 1, 0) != 0) {
            state.SkipWithError("the script call failed");
            break;
        }
        size = lua_tonumber(bench.thread, -1) - size;
        lua_pop(bench.thread, 1);
    }
    benchmark::DoNotOptimize(size);
}

}  // namespace

BENCHMARK(pcall_safe_round_trip);
BENCHMARK(bare_lua_pcall);
CORVANE_COMPARE_TO_ANCHOR(pcall_safe_round_trip, bare_lua_pcall);
