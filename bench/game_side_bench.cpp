// The game's side of a frame: SetCellView then TrackCell for every live cell, through the built
// library as a game loads it, while its worker serves a real session. Measured per cell with 100,
// 1,000 and 10,000 live cells against a mutex-guarded vector push, the least a queue of requests
// between two threads can cost; the 10,000-cell figure is also set against the 100-cell one.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include "anchor_ratio.h"
#include "corvane/wrapper.h"
#include "session/content_script.h"
#include "session/script_package.h"
#include "support/game_folder.h"
#include "support/polling.h"
#include "support/wrapper_library.h"

namespace {

std::atomic<size_t> g_ready{0};
std::atomic<size_t> g_ready_without_content{0};

void on_ready(int32_t*, void*, WrapperCell*, const char*, void* data, uint32_t size) {
    if (data == nullptr || size == 0) g_ready_without_content.fetch_add(1, std::memory_order_relaxed);
    g_ready.fetch_add(1, std::memory_order_release);
}

// One session for the whole run; each benchmark sets the number of live cells it needs. Its
// script delivers the same few bytes to any number of cells (the development script's content
// grows with every selection) and formats a line per track as the development script does.
class GameSession {
public:
    GameSession() {
        folder_.install_package(session_test::debug_script_package(session_test::kQuietContentScript));
        const test_support::WrapperLibrary loaded =
            test_support::load_wrapper_library(CORVANE_BENCH_WRAPPER_LIBRARY);
        if (loaded.get_wrapper == nullptr) std::abort();
        wrapper_ = loaded.get_wrapper();
        wrapper_->StartSession();
    }

    ICorvaneWrapper& wrapper() { return *wrapper_; }

    // Creates or frees cells until `count` are live, and waits until every one has its content,
    // so that the measurement sees tracks only.
    const std::vector<WrapperCell*>& live_cells(size_t count) {
        while (cells_.size() > count) {
            wrapper_->FreeCell(cells_.back());
            cells_.pop_back();
        }
        while (cells_.size() < count) {
            cells_.push_back(wrapper_->CreateCell(nullptr, on_ready, 0, nullptr));
            ++created_;
        }
        const bool all_ready =
            test_support::poll_until([&] { return g_ready.load(std::memory_order_acquire) >= created_; },
                                     std::chrono::minutes(2));
        if (!all_ready) std::abort();
        return cells_;
    }

    // A cell without content would make its tracks do no work.
    static bool every_cell_had_content() { return g_ready_without_content.load() == 0; }

private:
    const test_support::GameFolder folder_;
    ICorvaneWrapper* wrapper_ = nullptr;
    std::vector<WrapperCell*> cells_;
    size_t created_ = 0;
};

GameSession& game_session() {
    static GameSession session;
    return session;
}

void view_and_track(benchmark::State& state, size_t live) {
    GameSession& session = game_session();
    const std::vector<WrapperCell*>& cells = session.live_cells(live);
    if (!GameSession::every_cell_had_content()) {
        state.SkipWithError("a cell got no content");
        return;
    }
    ICorvaneWrapper& wrapper = session.wrapper();
    size_t next = 0;
    int32_t width = 1;
    for (auto _ : state) {
        WrapperCell* cell = cells[next];
        if (++next == cells.size()) {
            next = 0;
            width = width % 640 + 1;
        }
        wrapper.SetCellView(cell, 1280, 720, width, 180, 1);
        wrapper.TrackCell(cell);
    }
}

void view_and_track_100_cells(benchmark::State& state) { view_and_track(state, 100); }
void view_and_track_1000_cells(benchmark::State& state) { view_and_track(state, 1000); }
void view_and_track_10000_cells(benchmark::State& state) { view_and_track(state, 10000); }

void mutex_guarded_vector_push(benchmark::State& state) {
    constexpr size_t kCapacity = 10000;
    std::mutex mutex;
    std::vector<std::pair<int32_t, uintptr_t>> requests;
    requests.reserve(kCapacity);
    uintptr_t param = 0;
    for (auto _ : state) {
        std::lock_guard lock(mutex);
        if (requests.size() == kCapacity) requests.clear();
        requests.emplace_back(2, ++param);
    }
    benchmark::DoNotOptimize(requests.data());
}

}  // namespace

BENCHMARK(view_and_track_100_cells);
BENCHMARK(view_and_track_1000_cells);
BENCHMARK(view_and_track_10000_cells);
BENCHMARK(mutex_guarded_vector_push);
CORVANE_COMPARE_TO_ANCHOR(view_and_track_100_cells, mutex_guarded_vector_push);
CORVANE_COMPARE_TO_ANCHOR(view_and_track_1000_cells, mutex_guarded_vector_push);
CORVANE_COMPARE_TO_ANCHOR(view_and_track_10000_cells, mutex_guarded_vector_push);
CORVANE_COMPARE_TO_ANCHOR(view_and_track_10000_cells, view_and_track_100_cells);
