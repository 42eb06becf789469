// A game that ends its process while the library still works: exit_game <library> <how> <folder>.
// Built twice: loading the library as most games do, and linked against it.
// It works in <folder>; the process's exit code tells how it ended (exit_game_protocol.h).
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "corvane/wrapper.h"
#include "exit_game_protocol.h"
#include "platform/library.h"
#include "support/polling.h"
#include "support/wrapper_library.h"

namespace {

using namespace std::chrono_literals;
using exit_game::kFailed;

constexpr int kPendingLoads = 40;
constexpr int kTrackingThreads = 4;
constexpr int kViewedCells = 2;
constexpr auto kPatience = 60s;
constexpr auto kFrame = 16ms;
constexpr auto kViewLength = 1500ms;
// GetCellState of the null cell while a stop has not yet kept the session's views.
constexpr int32_t kStopPendingState = 4;

// Global, so that a leak checker sees the game still holding what it never let go: a game that
// ends its process frees nothing.
platform::Library* g_library = nullptr;
WrapperCell* g_cells[kPendingLoads] = {};
std::atomic<int> g_deliveries{0};

void on_selected(int32_t*, void*, WrapperCell*) {}

void count_delivery(int32_t*, void*, WrapperCell*, const char* content_type, void*, uint32_t) {
    if (content_type != nullptr) ++g_deliveries;
}

void exit_at_once(int32_t*, void*, WrapperCell*, const char* content_type, void*, uint32_t) {
    std::exit(content_type != nullptr ? exit_game::kExitedWithContent : exit_game::kExitedWithoutContent);
}

bool wait_for(const std::atomic<int>& counter, int count) {
    return test_support::poll_until([&] { return counter.load() >= count; }, kPatience);
}

// The session delivers, many loads are still queued, the stop is queued behind them, and main
// returns.
int return_with_loads_pending(ICorvaneWrapper& wrapper) {
    wrapper.StartSession();
    for (WrapperCell*& cell : g_cells) cell = wrapper.CreateCell(on_selected, count_delivery, 0, nullptr);
    if (!wait_for(g_deliveries, 1)) {
        std::fputs("no content arrived\n", stderr);
        return kFailed;
    }
    wrapper.StopSession();
    return 0;
}

// The ready callback ends the process on the worker. main waits far longer than any test.
int exit_from_callback(ICorvaneWrapper& wrapper) {
    wrapper.StartSession();
    wrapper.CreateCell(on_selected, exit_at_once, 0, nullptr);
    std::this_thread::sleep_for(2 * kPatience);
    std::fputs("the callback never came\n", stderr);
    return kFailed;
}

// Game threads keep reporting views while main returns.
int return_while_tracking(ICorvaneWrapper& wrapper) {
    wrapper.StartSession();
    std::atomic<int> running{0};
    for (int i = 0; i < kTrackingThreads; ++i) {
        std::thread([&wrapper, &running] {
            WrapperCell* cell = wrapper.CreateCell(on_selected, count_delivery, 0, nullptr);
            ++running;
            for (int32_t frame = 1;; ++frame) {
                wrapper.SetCellView(cell, 1280, 720, frame % 640, 360, 1);
                wrapper.TrackCell(cell);
            }
        }).detach();
    }
    if (!wait_for(running, kTrackingThreads)) return kFailed;
    std::this_thread::sleep_for(20ms);
    return 0;
}

// Every viewed cell a quarter of the screen, facing the camera, each frame for the view's length.
void view_cells(ICorvaneWrapper& wrapper, WrapperCell* const* cells, int count) {
    const auto end = std::chrono::steady_clock::now() + kViewLength;
    for (auto frame = std::chrono::steady_clock::now(); frame < end; frame += kFrame) {
        std::this_thread::sleep_until(frame);
        for (int i = 0; i < count; ++i) {
            wrapper.SetCellView(cells[i], 1280, 720, 640, 360, 1);
            wrapper.TrackCell(cells[i]);
        }
    }
}

// Content reaches the cells, they are in view for longer than a viewable view needs, the game
// stops the session and main returns at once, unloading the library first when told.
int stop_then_return(ICorvaneWrapper& wrapper, bool unload) {
    wrapper.StartSession();
    for (int i = 0; i < kViewedCells; ++i)
        g_cells[i] = wrapper.CreateCell(on_selected, count_delivery, 0, nullptr);
    if (!wait_for(g_deliveries, kViewedCells)) {
        std::fputs("no content arrived\n", stderr);
        return kFailed;
    }
    view_cells(wrapper, g_cells, kViewedCells);
    wrapper.StopSession();
    if (unload) platform::library_close(g_library);
    return 0;
}

bool impression_files_wait() {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("../Download/ads", ignored)) {
        if (entry.path().extension() == ".imp") return true;
    }
    return false;
}

// The next session: it runs until what the cache held has been sent, then stops.
int send_waiting(ICorvaneWrapper& wrapper) {
    wrapper.StartSession();
    const bool sent = test_support::poll_until([] { return !impression_files_wait(); }, kPatience);
    wrapper.StopSession();
    if (!test_support::poll_until([&wrapper] { return wrapper.GetCellState(nullptr) != kStopPendingState; },
                                  kPatience)) {
        std::fputs("the stop never kept its views\n", stderr);
        return kFailed;
    }
    if (!sent) {
        std::fputs("the impression files were never sent\n", stderr);
        return kFailed;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: exit_game <library> <how> <folder>\n", stderr);
        return kFailed;
    }
    std::filesystem::current_path(argv[3]);
#ifdef CORVANE_EXIT_GAME_LINKED
    // A game linked against the library, which the loader brings in before main: <library> is
    // not used, and there is nothing to unload.
    ICorvaneWrapper& wrapper = *GetICorvaneWrapper();
#else
    const test_support::WrapperLibrary loaded = test_support::load_wrapper_library(argv[1]);
    g_library = loaded.library;
    if (loaded.get_wrapper == nullptr) {
        std::fprintf(stderr, "cannot load the library: %s\n", loaded.error.c_str());
        return kFailed;
    }
    ICorvaneWrapper& wrapper = *loaded.get_wrapper();
#endif
    const std::string how = argv[2];
    if (how == exit_game::kLoadsPending) return return_with_loads_pending(wrapper);
    if (how == exit_game::kFromCallback) return exit_from_callback(wrapper);
    if (how == exit_game::kWhileTracking) return return_while_tracking(wrapper);
    if (how == exit_game::kStopThenReturn) return stop_then_return(wrapper, false);
    if (how == exit_game::kStopThenUnload) return stop_then_return(wrapper, true);
    if (how == exit_game::kSendWaiting) return send_waiting(wrapper);
    std::fprintf(stderr, "unknown way to end: %s\n", how.c_str());
    return kFailed;
}
