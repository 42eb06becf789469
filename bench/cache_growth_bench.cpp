// How a session's start and a cell's load grow with what its cache holds: 0, 1,000 and 10,000
// cached contents (each in the content index), and 0, 1,000 and 10,000 impression files left
// waiting by earlier sessions. The session runs the packed reference client script against the
// development ad server on loopback. A start is timed from orv_start_session to the first cell's
// delivered content; a cell's load is one select and load of a cell whose content is cached.
// The largest case of each is set against the empty cache in the same run: a ratio near 1.00
// means the cost does not grow with what the cache holds.
//
// The waiting files are signed for no one, so their sessions run offline (the session server
// refuses the connection) and deliver the cell's remembered decision from the cache: an online
// session would spend its time uploading them, which is not what is measured here.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "anchor_ratio.h"
#include "client_e2e/dev_server.h"
#include "corvane/api.h"
#include "dev_package.h"
#include "platform/registry_sandbox.h"
#include "support/game_folder.h"
#include "support/loopback_listener.h"

namespace {

namespace fs = std::filesystem;

// The development server's example campaign, which every cell of these sessions shows.
constexpr int32_t kApplicationId = 317;
// A number of the host's own: the script keeps it, so its remembered decision is found again.
constexpr int32_t kCellId = 2;
constexpr size_t kContentBytes = 64;

constexpr char kWaitingFileText[] =
    "v=1&user=23&session=s1&app=317\n"
    "id=23-1&campaign=5&content=a.bik&cell=2&served=1798100000&viewable=1&in_view_ms=1200\n"
    "hmac=00112233445566778899aabbccddeeff\n";

void write_file(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out) std::abort();
}

client_e2e::DevServer& dev_server() {
    // A folder of its own, which holds nothing but the server's data and catalog.
    static const test_support::GameFolder server_folder(test_support::GameFolder::WorkingDirectory::kKeep);
    static client_e2e::DevServer server(server_folder.root(), nlohmann::json::object());
    return server;
}

// A game's cache with a number of contents and waiting files, after one online session has
// fetched the cell's content and remembered its decision.
class GrowthCache {
public:
    GrowthCache(int contents, int waiting_files, bool online)
        : waiting_files_(waiting_files), online_(online) {
        if (!install_dev_package(CORVANE_BENCH_LIBRARY_DIR, folder_.cache())) std::abort();
        const fs::path ads = folder_.cache() / "ads";
        fs::create_directories(ads);
        std::string index;
        for (int i = 1; i <= contents; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "g%05d.bik", i);
            write_file(ads / (std::string("c-") + name), std::string(kContentBytes, 'c'));
            index +=
                std::string(name) + " " + std::to_string(kContentBytes) + " " + std::to_string(i) + "\n";
        }
        write_file(ads / "index.txt", index);
        ORVSESSION session = session_record(true);
        if (orv_start_session(&session) != ORV_OK || load_cell(&session) != ORV_OK) std::abort();
        orv_stop_session(&session);
    }

    // Online against the development server, or offline: its server refuses the connection.
    ORVSESSION session_record(bool online) const {
        ORVSESSION session{};
        session.app_id = kApplicationId;
        std::strcpy(session.server, "127.0.0.1");
        session.port = online ? dev_server().port() : test_support::unused_loopback_port();
        const std::u16string directory = folder_.cache().u16string() + u"/";
        if (directory.size() >= std::size(session.cache_dir)) std::abort();
        std::copy(directory.begin(), directory.end(), session.cache_dir);
        session.cache_size = 10000000;
        session.impression_size = 100;
        return session;
    }

    bool online() const { return online_; }

    // What an earlier session left waiting; a start trims or sends them, so each start gets them
    // anew.
    void leave_waiting_files() const {
        for (int i = 1; i <= waiting_files_; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "i-%010d.imp", i);
            write_file(folder_.cache() / "ads" / name, kWaitingFileText);
        }
    }

    // The content of a fresh cell, selected and delivered; ORV_OK only when bytes came.
    static int32_t load_cell(ORVSESSION* session) {
        ORVCELL cell{};
        cell.cell_id = kCellId;
        int32_t result = orv_select_content(session, 1, &cell);
        if (result == ORV_OK) result = orv_load_content(session, 1, &cell);
        if (result == ORV_OK && (cell.content_size == 0 || cell.buffer == nullptr)) result = -1;
        orv_free_content(session, 1, &cell);
        return result;
    }

private:
    const test_support::GameFolder folder_{test_support::GameFolder::WorkingDirectory::kKeep};
    int waiting_files_;
    bool online_;
};

// Cached contents are measured online, waiting files offline.
GrowthCache& growth_cache(int contents, int waiting_files) {
    static RegistrySandbox registry;
    static std::map<std::pair<int, int>, std::unique_ptr<GrowthCache>> caches;
    const bool online = waiting_files == 0;
    std::unique_ptr<GrowthCache>& cache = caches[{contents, online ? 0 : waiting_files}];
    if (cache == nullptr)
        cache = std::make_unique<GrowthCache>(contents, std::max(waiting_files, 0), online);
    return *cache;
}

void start_to_first_content(benchmark::State& state, int contents, int waiting_files) {
    GrowthCache& cache = growth_cache(contents, waiting_files);
    for (auto _ : state) {
        cache.leave_waiting_files();
        ORVSESSION session = cache.session_record(cache.online());
        const auto started = std::chrono::steady_clock::now();
        const bool delivered =
            orv_start_session(&session) == ORV_OK && GrowthCache::load_cell(&session) == ORV_OK;
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        orv_stop_session(&session);
        if (!delivered) {
            state.SkipWithError("the first cell got no content");
            break;
        }
    }
}

void cell_load(benchmark::State& state, int contents, int waiting_files) {
    GrowthCache& cache = growth_cache(contents, waiting_files);
    cache.leave_waiting_files();
    ORVSESSION session = cache.session_record(cache.online());
    if (orv_start_session(&session) != ORV_OK) {
        state.SkipWithError("the session did not start");
        return;
    }
    for (auto _ : state) {
        if (GrowthCache::load_cell(&session) != ORV_OK) {
            state.SkipWithError("a cell got no content");
            break;
        }
    }
    orv_stop_session(&session);
}

void start_with_no_cached_contents(benchmark::State& state) { start_to_first_content(state, 0, 0); }
void start_with_1000_cached_contents(benchmark::State& state) { start_to_first_content(state, 1000, 0); }
void start_with_10000_cached_contents(benchmark::State& state) { start_to_first_content(state, 10000, 0); }
// -1: offline, with no file waiting.
void start_offline_with_no_waiting_files(benchmark::State& state) { start_to_first_content(state, 0, -1); }
void start_offline_with_1000_waiting_files(benchmark::State& state) {
    start_to_first_content(state, 0, 1000);
}
void start_offline_with_10000_waiting_files(benchmark::State& state) {
    start_to_first_content(state, 0, 10000);
}
void cell_load_with_no_cached_contents(benchmark::State& state) { cell_load(state, 0, 0); }
void cell_load_with_1000_cached_contents(benchmark::State& state) { cell_load(state, 1000, 0); }
void cell_load_with_10000_cached_contents(benchmark::State& state) { cell_load(state, 10000, 0); }
void cell_load_offline_with_no_waiting_files(benchmark::State& state) { cell_load(state, 0, -1); }
void cell_load_offline_with_1000_waiting_files(benchmark::State& state) { cell_load(state, 0, 1000); }
void cell_load_offline_with_10000_waiting_files(benchmark::State& state) { cell_load(state, 0, 10000); }

}  // namespace

#define CORVANE_GROWTH_BENCHMARK(name, iterations) \
    BENCHMARK(name)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(iterations)

CORVANE_GROWTH_BENCHMARK(start_with_no_cached_contents, 5);
CORVANE_GROWTH_BENCHMARK(start_with_1000_cached_contents, 5);
CORVANE_GROWTH_BENCHMARK(start_with_10000_cached_contents, 5);
CORVANE_GROWTH_BENCHMARK(start_offline_with_no_waiting_files, 5);
CORVANE_GROWTH_BENCHMARK(start_offline_with_1000_waiting_files, 5);
CORVANE_GROWTH_BENCHMARK(start_offline_with_10000_waiting_files, 5);
#define CORVANE_CELL_LOAD_BENCHMARK(name) BENCHMARK(name)->Unit(benchmark::kMillisecond)->Iterations(50)

CORVANE_CELL_LOAD_BENCHMARK(cell_load_with_no_cached_contents);
CORVANE_CELL_LOAD_BENCHMARK(cell_load_with_1000_cached_contents);
CORVANE_CELL_LOAD_BENCHMARK(cell_load_with_10000_cached_contents);
CORVANE_CELL_LOAD_BENCHMARK(cell_load_offline_with_no_waiting_files);
CORVANE_CELL_LOAD_BENCHMARK(cell_load_offline_with_1000_waiting_files);
CORVANE_CELL_LOAD_BENCHMARK(cell_load_offline_with_10000_waiting_files);
CORVANE_COMPARE_TO_ANCHOR(start_with_10000_cached_contents, start_with_no_cached_contents);
CORVANE_COMPARE_TO_ANCHOR(start_offline_with_10000_waiting_files, start_offline_with_no_waiting_files);
CORVANE_COMPARE_TO_ANCHOR(cell_load_with_10000_cached_contents, cell_load_with_no_cached_contents);
CORVANE_COMPARE_TO_ANCHOR(cell_load_offline_with_10000_waiting_files,
                          cell_load_offline_with_no_waiting_files);
