// The worker's side of a track: orv_track_cell through the development client script, in a
// session started against a session server on loopback, against a bare lua_pcall of the same
// script function with the same arguments on the same thread. The worker keeps up with 1,000
// cells at 60 frames a second on one core while it serves 60,000 tracks a second. The run also
// shows the heap the started, idle session holds through the host's allocation callbacks.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "anchor_ratio.h"
#include "corvane/api.h"
#include "dev_package.h"
#include "lauxlib.h"
#include "modules/orvcell_module.h"
#include "script/call_threads.h"
#include "script/live_records.h"
#include "support/fake_session_server.h"

namespace {

// Each block carries its size in front of it, so that a free knows how much goes.
constexpr size_t kHeader = alignof(std::max_align_t);
std::atomic<int64_t> g_heap_bytes{0};

void* counting_alloc(uint32_t size) {
    auto* block = static_cast<unsigned char*>(std::malloc(kHeader + size));
    if (block == nullptr) return nullptr;
    std::memcpy(block, &size, sizeof size);
    g_heap_bytes.fetch_add(size, std::memory_order_relaxed);
    return block + kHeader;
}

void counting_free(void* user_block) {
    if (user_block == nullptr) return;
    unsigned char* block = static_cast<unsigned char*>(user_block) - kHeader;
    uint32_t size = 0;
    std::memcpy(&size, block, sizeof size);
    g_heap_bytes.fetch_sub(size, std::memory_order_relaxed);
    std::free(block);
}

class DevSession {
public:
    DevSession() {
        std::filesystem::create_directories(cache_);
        if (!install_dev_package(CORVANE_BENCH_LIBRARY_DIR, cache_)) std::abort();
        server_.answer_handshake(500, "SessionID=bench&ScriptURL=none");
        session_.app_id = 317;
        std::strcpy(session_.server, "127.0.0.1");
        session_.port = server_.port();
        session_.cache_size = 10000000;
        session_.impression_size = 100;
        session_.alloc_callback = counting_alloc;
        session_.free_callback = counting_free;
        const std::u16string directory = cache_.u16string() + u"/";
        if (directory.size() >= std::size(session_.cache_dir)) std::abort();
        std::copy(directory.begin(), directory.end(), session_.cache_dir);
        if (orv_start_session(&session_) != ORV_OK || orv_refresh_cache(&session_, 30) != ORV_OK) {
            std::abort();
        }
        idle_heap_bytes_ = g_heap_bytes.load();
        cell_.cell_id = 1;
        if (orv_select_content(&session_, 1, &cell_) != ORV_OK) std::abort();
    }
    ~DevSession() {
        orv_stop_session(&session_);
        std::error_code ignored;
        std::filesystem::remove_all(cache_, ignored);
    }

    ORVSESSION* session() { return &session_; }
    ORVCELL* cell() { return &cell_; }
    int64_t idle_heap_bytes() const { return idle_heap_bytes_; }

private:
    const std::filesystem::path cache_ = std::filesystem::temp_directory_path() /
                                         ("corvane-bench-" + std::to_string(std::rand()));
    test_support::FakeSessionServer server_;
    ORVSESSION session_{};
    ORVCELL cell_{};
    int64_t idle_heap_bytes_ = 0;
};

DevSession& dev_session() {
    static DevSession instance;
    return instance;
}

constexpr float kSize = 0.0625f;
constexpr float kAngle = 0.0f;

void track_through_dev_script(benchmark::State& state) {
    DevSession& bench = dev_session();
    for (auto _ : state) {
        if (orv_track_cell(bench.session(), bench.cell(), kSize, kAngle) != ORV_OK) {
            state.SkipWithError("the track failed");
            break;
        }
    }
    state.counters["tracks_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["idle_session_heap_bytes"] = static_cast<double>(bench.idle_heap_bytes());
}

void bare_pcall_of_dev_track(benchmark::State& state) {
    DevSession& bench = dev_session();
    lua_State* thread = call_thread(kTrackCellSlot);
    // As the session's call hands the cell over, once: the anchor is the script's own work.
    if (!remember_live_record(thread, bench.cell(), RecordKind::kCell)) {
        state.SkipWithError("the cell could not be handed over");
        return;
    }
    for (auto _ : state) {
        lua_getglobal(thread, "orv_track_cell");
        lua_pushlightuserdata(thread, bench.cell());
        luaL_getmetatable(thread, kCellMetatable);
        lua_setmetatable(thread, -2);
        lua_pushnumber(thread, kSize);
        lua_pushnumber(thread, kAngle);
        if (lua_pcall(thread, 3, 1, 0) != 0) {
            state.SkipWithError("the script call failed");
            break;
        }
        lua_pop(thread, 1);
    }
    state.counters["tracks_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(track_through_dev_script);
BENCHMARK(bare_pcall_of_dev_track);
CORVANE_COMPARE_TO_ANCHOR(track_through_dev_script, bare_pcall_of_dev_track);
