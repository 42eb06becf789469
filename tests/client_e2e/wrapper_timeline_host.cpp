// A game for the end-to-end tests of view timing: it drives the library's interface (the wrapper
// with its worker, the real session API and the packed reference client script) against the
// server on a loopback port, and plays a frame timeline at 60 frames per second, reporting each
// cell's view with SetCellView then TrackCell in every frame the timeline shows it.
//
// usage: client_wrapper_timeline_host PORT CACHE_DIR TIMELINE_FILE
//   TIMELINE_FILE: "cells N" first; then "view CELL FIRST LAST KIND" (CELL reported in the frames
//   FIRST to LAST, both included: KIND "in" covers 5% of the screen facing the camera, "small"
//   1%, "away" 5% turned away), "all FIRST LAST KIND" (the same for every cell), "create FRAME"
//   (one more cell at that frame, never reported) and "end FRAME" (the last frame).
// It prints "ready" once every cell has its content, "frame I MS" as frame I starts (MS since
// frame 0, as the game's steady clock reads it), then "timeline done" and "stopped".
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "corvane/api.h"
#include "wrapper/corvane_wrapper.h"
#include "wrapper/session_api.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::duration<double, std::milli> kFrame{1000.0 / 60.0};
constexpr int32_t kScreenWidth = 1000, kScreenHeight = 1000;

enum class Kind { kIn, kSmall, kAway };

struct Stretch {
    int first, last;
    Kind kind;
};

struct Timeline {
    size_t cells = 0;
    std::vector<std::vector<Stretch>> stretches;  // per cell, in frame order
    std::vector<int> creations;
    int end = 0;
};

Kind kind_of(const std::string& word) {
    if (word == "small") return Kind::kSmall;
    if (word == "away") return Kind::kAway;
    return Kind::kIn;
}

Timeline read_timeline(const char* path) {
    Timeline timeline;
    std::ifstream in(path);
    std::string line;
    std::vector<Stretch> every_cell;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string what, kind;
        words >> what;
        if (what == "cells") {
            words >> timeline.cells;
            timeline.stretches.resize(timeline.cells);
        } else if (what == "view") {
            size_t cell = 0;
            Stretch stretch{};
            words >> cell >> stretch.first >> stretch.last >> kind;
            stretch.kind = kind_of(kind);
            if (cell >= 1 && cell <= timeline.cells) timeline.stretches[cell - 1].push_back(stretch);
        } else if (what == "all") {
            Stretch stretch{};
            words >> stretch.first >> stretch.last >> kind;
            stretch.kind = kind_of(kind);
            every_cell.push_back(stretch);
        } else if (what == "create") {
            int frame = 0;
            words >> frame;
            timeline.creations.push_back(frame);
        } else if (what == "end") {
            words >> timeline.end;
        }
    }
    for (std::vector<Stretch>& stretches : timeline.stretches) {
        stretches.insert(stretches.end(), every_cell.begin(), every_cell.end());
        std::sort(stretches.begin(), stretches.end(),
                  [](const Stretch& a, const Stretch& b) { return a.first < b.first; });
    }
    return timeline;
}

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// The session goes to the test's server and cache; the host learns when its stop is done.
uint16_t g_port = 0;
std::string g_cache;
std::mutex g_mutex;
std::condition_variable g_changed;
size_t g_ready = 0;
bool g_stopped = false;

int32_t start_on_test_server(ORVSESSION* session) {
    std::strcpy(session->server, "127.0.0.1");
    session->port = g_port;
    std::memset(session->cache_dir, 0, sizeof session->cache_dir);
    for (size_t i = 0; i < g_cache.size() && i + 1 < std::size(session->cache_dir); ++i) {
        session->cache_dir[i] = static_cast<char16_t>(static_cast<unsigned char>(g_cache[i]));
    }
    return orv_start_session(session);
}

int32_t stop_and_tell(ORVSESSION* session) {
    const int32_t result = orv_stop_session(session);
    std::lock_guard lock(g_mutex);
    g_stopped = true;
    g_changed.notify_all();
    return result;
}

void on_ready(int32_t*, void*, WrapperCell*, const char*, void*, uint32_t) {
    std::lock_guard lock(g_mutex);
    ++g_ready;
    g_changed.notify_all();
}

void report(ICorvaneWrapper& wrapper, WrapperCell* cell, Kind kind) {
    const int32_t side = kind == Kind::kSmall ? 100 : 224;
    wrapper.SetCellView(cell, kScreenWidth, kScreenHeight, side, side, kind == Kind::kAway ? 0 : 1);
    wrapper.TrackCell(cell);
}

void play(ICorvaneWrapper& wrapper, const std::vector<WrapperCell*>& cells, const Timeline& timeline) {
    std::vector<size_t> next(cells.size(), 0);
    size_t next_creation = 0;
    const Clock::time_point start = Clock::now();
    for (int frame = 0; frame <= timeline.end; ++frame) {
        std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(kFrame * frame));
        const double at = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        for (size_t i = 0; i < cells.size(); ++i) {
            const std::vector<Stretch>& stretches = timeline.stretches[i];
            while (next[i] < stretches.size() && stretches[next[i]].last < frame) ++next[i];
            if (next[i] < stretches.size() && stretches[next[i]].first <= frame) {
                report(wrapper, cells[i], stretches[next[i]].kind);
            }
        }
        char line[64];
        std::snprintf(line, sizeof line, "frame %d %.3f", frame, at);
        say(line);
        while (next_creation < timeline.creations.size() && timeline.creations[next_creation] <= frame) {
            wrapper.CreateCell(nullptr, on_ready, 0, nullptr);
            ++next_creation;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: client_wrapper_timeline_host PORT CACHE_DIR TIMELINE_FILE\n");
        return 2;
    }
    g_port = static_cast<uint16_t>(std::stoi(argv[1]));
    g_cache = argv[2];
    const Timeline timeline = read_timeline(argv[3]);

    SessionApi api = native_session_api();
    api.start = start_on_test_server;
    api.stop = stop_and_tell;
    auto* wrapper = new CorvaneWrapper(api);
    wrapper->StartSession();
    std::vector<WrapperCell*> cells;
    for (size_t i = 0; i < timeline.cells; ++i)
        cells.push_back(wrapper->CreateCell(nullptr, on_ready, 0, nullptr));
    {
        std::unique_lock lock(g_mutex);
        g_changed.wait(lock, [&] { return g_ready >= cells.size(); });
    }
    say("ready");
    play(*wrapper, cells, timeline);
    say("timeline done");
    wrapper->StopSession();
    {
        std::unique_lock lock(g_mutex);
        g_changed.wait(lock, [] { return g_stopped; });
    }
    delete wrapper;
    say("stopped");
    return 0;
}
