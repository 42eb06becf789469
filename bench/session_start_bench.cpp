// Figures of a whole session rather than ratios: the time from StartSession to the first cell's
// ready callback with the development client script against the development ad server on
// loopback, and the size of the stripped library on each target at hand.
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "anchor_ratio.h"
#include "client_e2e/dev_server.h"
#include "corvane/build_settings.h"
#include "dev_package.h"
#include "platform/process.h"
#include "platform/registry_sandbox.h"
#include "session_relay.h"
#include "support/game_folder.h"
#include "wrapper/corvane_wrapper.h"

namespace {

// Generous, so that only a session that never gets an answer ends the benchmark.
constexpr std::chrono::seconds kReadyPatience{60};
// Another program (a demo run, say) may hold the session server's port for a while.
constexpr std::chrono::seconds kPortPatience{120};

struct FirstReady {
    std::mutex mutex;
    std::condition_variable arrived;
    bool ready = false;
    uint32_t content_bytes = 0;
};

void on_ready(int32_t*, void* context, WrapperCell*, const char*, void* data, uint32_t size) {
    auto* first = static_cast<FirstReady*>(context);
    {
        std::lock_guard lock(first->mutex);
        first->ready = true;
        first->content_bytes = data != nullptr ? size : 0;
    }
    first->arrived.notify_all();
}

// The library's session asks the build's default session server, whose port the relay takes
// over for the development server; null when another program keeps it the whole patience.
std::unique_ptr<SessionRelay> relay_to(uint16_t server_port) {
    const auto give_up = std::chrono::steady_clock::now() + kPortPatience;
    for (;;) {
        std::unique_ptr<SessionRelay> relay = SessionRelay::start(CORVANE_DEFAULT_PORT, server_port);
        if (relay != nullptr || std::chrono::steady_clock::now() >= give_up) return relay;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

// A fresh data directory ("init" alone: its example campaign gives the cell its content).
std::unique_ptr<client_e2e::DevServer> start_dev_server(const std::filesystem::path& root,
                                                        std::string* error) {
    try {
        std::filesystem::create_directories(root);
        return std::make_unique<client_e2e::DevServer>(root, nlohmann::json::object());
    } catch (const std::exception& e) {
        *error = e.what();
        return nullptr;
    }
}

void start_session_to_first_ready(benchmark::State& state) {
    const test_support::GameFolder folder;
    const RegistrySandbox registry;
    if (!install_dev_package(CORVANE_BENCH_LIBRARY_DIR, folder.cache())) {
        state.SkipWithError("the build placed no development package beside the library");
        return;
    }
    std::string error;
    const std::unique_ptr<client_e2e::DevServer> server =
        start_dev_server(folder.root() / "server", &error);
    if (server == nullptr) {
        state.SkipWithError(("the development server did not start: " + error).c_str());
        return;
    }
    const std::unique_ptr<SessionRelay> relay = relay_to(server->port());
    if (relay == nullptr) {
        state.SkipWithError("another program keeps the library's session server port");
        return;
    }
    uint32_t content_bytes = 0;
    for (auto _ : state) {
        FirstReady first;
        auto wrapper = std::make_unique<CorvaneWrapper>();
        const auto started = std::chrono::steady_clock::now();
        wrapper->StartSession();
        WrapperCell* cell = wrapper->CreateCell(nullptr, on_ready, 0, &first);
        bool answered = false;
        {
            std::unique_lock lock(first.mutex);
            answered = first.arrived.wait_for(lock, kReadyPatience, [&] { return first.ready; });
            content_bytes = first.content_bytes;
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        wrapper->FreeCell(cell);
        wrapper->StopSession();
        if (!answered) {
            state.SkipWithError("no ready callback within the patience");
            break;
        }
        if (content_bytes == 0) {
            state.SkipWithError("the first cell got no content from the development server");
            break;
        }
    }
    state.counters["content_bytes"] = content_bytes;
    state.counters["session_requests_relayed"] = relay->requests_relayed();
}

// The size of a stripped copy; 0 when there is no such library or no strip tool.
double stripped_size(const std::string& strip, const std::string& library) {
    std::error_code error;
    if (strip.empty() || library.empty() || !std::filesystem::is_regular_file(library, error)) return 0;
    const std::filesystem::path copy =
        std::filesystem::temp_directory_path() / ("corvane-stripped-" + std::to_string(std::rand()));
    const std::string log = copy.string() + ".log";
    const bool stripped = platform::run_process({strip, "-o", copy.string(), library}, log) == 0;
    const double size = stripped ? static_cast<double>(std::filesystem::file_size(copy, error)) : 0;
    std::filesystem::remove(copy, error);
    std::filesystem::remove(log, error);
    return size;
}

// The cross-built DLL is not part of this build: CORVANE_BENCH_WINDOWS_LIBRARY names one.
void stripped_library_size(benchmark::State& state) {
    const char* windows_library = std::getenv("CORVANE_BENCH_WINDOWS_LIBRARY");
    double native = 0;
    double windows = 0;
    for (auto _ : state) {
        native = stripped_size(CORVANE_BENCH_NATIVE_STRIP, CORVANE_BENCH_WRAPPER_LIBRARY);
        windows =
            stripped_size(CORVANE_BENCH_WINDOWS_STRIP, windows_library != nullptr ? windows_library : "");
    }
    state.counters["native_bytes"] = native;
    state.counters["windows_bytes"] = windows;
    if (windows == 0) state.SetLabel("no Windows library at hand (CORVANE_BENCH_WINDOWS_LIBRARY)");
}

}  // namespace

BENCHMARK(start_session_to_first_ready)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(stripped_library_size)->Iterations(1);
