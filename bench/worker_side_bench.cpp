// The worker's side of a track: orv_track_cell through the development client script, for a
// cell that has its content from the development ad server on loopback (so that each track runs
// the script's view clock), against a bare lua_pcall of the same script function with the same
// arguments on the same thread. The worker keeps up with 1,000 cells at 60 frames a second on
// one core while it serves 60,000 tracks a second. The run also shows the heap the started, idle
// session holds: all of it (the C heap's blocks that the start added, the library's own and its
// script's through the host's allocation callbacks) and the callbacks' part alone.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "anchor_ratio.h"
#include "client_e2e/dev_server.h"
#include "corvane/api.h"
#include "dev_package.h"
#include "lauxlib.h"
#include "modules/orvcell_module.h"
#include "platform/process_memory.h"
#include "script/call_threads.h"
#include "script/live_records.h"
#include "support/game_folder.h"

namespace {

// Each block carries its size in front of it, so that a free knows how much goes.
constexpr size_t kHeader = alignof(std::max_align_t);
std::atomic<int64_t> g_heap_bytes{0};
std::atomic<int64_t> g_heap_blocks{0};

void* counting_alloc(uint32_t size) {
    auto* block = static_cast<unsigned char*>(std::malloc(kHeader + size));
    if (block == nullptr) return nullptr;
    std::memcpy(block, &size, sizeof size);
    g_heap_bytes.fetch_add(size, std::memory_order_relaxed);
    g_heap_blocks.fetch_add(1, std::memory_order_relaxed);
    return block + kHeader;
}

void counting_free(void* user_block) {
    if (user_block == nullptr) return;
    unsigned char* block = static_cast<unsigned char*>(user_block) - kHeader;
    uint32_t size = 0;
    std::memcpy(&size, block, sizeof size);
    g_heap_bytes.fetch_sub(size, std::memory_order_relaxed);
    g_heap_blocks.fetch_sub(1, std::memory_order_relaxed);
    std::free(block);
}

// The C heap's bytes in use, less the headers that the counting callbacks add to their blocks.
int64_t library_heap_bytes() {
    return platform::heap_bytes_in_use() - g_heap_blocks.load() * static_cast<int64_t>(kHeader);
}

class DevSession {
public:
    DevSession() {
        std::filesystem::create_directories(cache_);
        if (!install_dev_package(CORVANE_BENCH_LIBRARY_DIR, cache_)) std::abort();
        session_.app_id = 317;
        std::strcpy(session_.server, "127.0.0.1");
        session_.port = server_.port();
        session_.cache_size = 10000000;
        session_.impression_size = 100;
        // Only the benchmark's own commit writes the view the tracks kept.
        session_.manual_impression_commit = 1;
        session_.alloc_callback = counting_alloc;
        session_.free_callback = counting_free;
        const std::u16string directory = cache_.u16string() + u"/";
        if (directory.size() >= std::size(session_.cache_dir)) std::abort();
        std::copy(directory.begin(), directory.end(), session_.cache_dir);
        const int64_t heap_before = library_heap_bytes();
        if (orv_start_session(&session_) != ORV_OK || orv_refresh_cache(&session_, 30) != ORV_OK) {
            std::abort();
        }
        idle_heap_bytes_ = library_heap_bytes() - heap_before;
        idle_callback_heap_bytes_ = g_heap_bytes.load();
        cell_.cell_id = 1;
        has_content_ = orv_select_content(&session_, 1, &cell_) == ORV_OK &&
                       orv_load_content(&session_, 1, &cell_) == ORV_OK && cell_.content_size > 0;
    }
    ~DevSession() { orv_stop_session(&session_); }

    ORVSESSION* session() { return &session_; }
    ORVCELL* cell() { return &cell_; }
    bool has_content() const { return has_content_; }
    int64_t idle_heap_bytes() const { return idle_heap_bytes_; }
    int64_t idle_callback_heap_bytes() const { return idle_callback_heap_bytes_; }

    // Whether the tracks ran the cell's view clock: a track out of view ends the view they kept
    // open, and the commit then writes its record into an impression file.
    bool view_recorded() {
        const size_t before = impression_files();
        if (orv_track_cell(&session_, &cell_, 0.0f, 0.0f) != ORV_OK) return false;
        orv_commit_impressions(&session_);
        return impression_files() > before;
    }

private:
    size_t impression_files() const {
        size_t count = 0;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(cache_ / "ads", error)) {
            count += entry.path().extension() == ".imp" ? 1 : 0;
        }
        return count;
    }

    const test_support::GameFolder folder_{test_support::GameFolder::WorkingDirectory::kKeep};
    const std::filesystem::path cache_ = folder_.cache();
    // A fresh data directory beside the cache ("init" alone: its example campaign gives the cell
    // its content).
    client_e2e::DevServer server_{folder_.root(), nlohmann::json::object()};
    ORVSESSION session_{};
    ORVCELL cell_{};
    bool has_content_ = false;
    int64_t idle_heap_bytes_ = 0;
    int64_t idle_callback_heap_bytes_ = 0;
};

DevSession& dev_session() {
    static DevSession instance;
    return instance;
}

constexpr float kSize = 0.0625f;
constexpr float kAngle = 0.0f;

void track_through_dev_script(benchmark::State& state) {
    DevSession& bench = dev_session();
    if (!bench.has_content()) {
        state.SkipWithError("the cell got no content from the development server");
        return;
    }
    for (auto _ : state) {
        if (orv_track_cell(bench.session(), bench.cell(), kSize, kAngle) != ORV_OK) {
            state.SkipWithError("the track failed");
            break;
        }
    }
    state.counters["tracks_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["idle_session_heap_bytes"] = static_cast<double>(bench.idle_heap_bytes());
    state.counters["idle_callback_heap_bytes"] = static_cast<double>(bench.idle_callback_heap_bytes());
    if (!bench.view_recorded()) state.SkipWithError("the tracks kept no view of the cell");
}

void bare_pcall_of_dev_track(benchmark::State& state) {
    DevSession& bench = dev_session();
    if (!bench.has_content()) {
        state.SkipWithError("the cell got no content from the development server");
        return;
    }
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
    // A call that found no cell of the script's own would return at once and flatter the ratio.
    if (!bench.view_recorded()) state.SkipWithError("the script's calls kept no view of the cell");
}

}  // namespace

BENCHMARK(track_through_dev_script);
BENCHMARK(bare_pcall_of_dev_track);
CORVANE_COMPARE_TO_ANCHOR(track_through_dev_script, bare_pcall_of_dev_track);
