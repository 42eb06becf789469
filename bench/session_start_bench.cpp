// Figures of a whole session rather than ratios: the time from StartSession to the first cell's
// ready callback with the development client script, the handshake answered on loopback, and the
// size of the stripped library on each target at hand.
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "anchor_ratio.h"
#include "corvane/build_settings.h"
#include "dev_package.h"
#include "handshake_endpoint.h"
#include "platform/process.h"
#include "support/game_folder.h"
#include "wrapper/corvane_wrapper.h"

namespace {

struct FirstReady {
    std::mutex mutex;
    std::condition_variable arrived;
    bool ready = false;
};

void on_ready(int32_t*, void* context, WrapperCell*, const char*, void*, uint32_t) {
    auto* first = static_cast<FirstReady*>(context);
    {
        std::lock_guard lock(first->mutex);
        first->ready = true;
    }
    first->arrived.notify_all();
}

// The library's session asks its default server; whoever serves that port answers instead.
std::string handshake_answer() {
    const std::string port = std::to_string(CORVANE_DEFAULT_PORT);
    return "SessionID=bench-session&UserId=1&ContentAddress=127.0.0.1&ContentPort=" + port +
           "&ImpressionAddress=127.0.0.1&ImpressionPort=" + port + "&ScriptURL=none";
}

void start_session_to_first_ready(benchmark::State& state) {
    const test_support::GameFolder folder;
    if (!install_dev_package(CORVANE_BENCH_LIBRARY_DIR, folder.cache())) {
        state.SkipWithError("the build placed no development package beside the library");
        return;
    }
    const std::unique_ptr<HandshakeEndpoint> endpoint =
        HandshakeEndpoint::start(CORVANE_DEFAULT_PORT, handshake_answer());
    if (endpoint == nullptr) state.SetLabel("the default port was taken: another server answered");
    for (auto _ : state) {
        FirstReady first;
        auto wrapper = std::make_unique<CorvaneWrapper>();
        const auto started = std::chrono::steady_clock::now();
        wrapper->StartSession();
        WrapperCell* cell = wrapper->CreateCell(nullptr, on_ready, 0, &first);
        {
            std::unique_lock lock(first.mutex);
            first.arrived.wait(lock, [&] { return first.ready; });
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        wrapper->FreeCell(cell);
        wrapper->StopSession();
    }
}

// The size of a stripped copy; 0 when there is no such library or no strip tool.
double stripped_size(const std::string& strip, const std::string& library) {
    std::error_code error;
    if (strip.empty() || library.empty() || !std::filesystem::is_regular_file(library, error)) return 0;
    const std::filesystem::path copy = std::filesystem::temp_directory_path() /
                                       ("corvane-stripped-" + std::to_string(std::rand()));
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
        windows = stripped_size(CORVANE_BENCH_WINDOWS_STRIP,
                                windows_library != nullptr ? windows_library : "");
    }
    state.counters["native_bytes"] = native;
    state.counters["windows_bytes"] = windows;
    if (windows == 0) state.SetLabel("no Windows library at hand (CORVANE_BENCH_WINDOWS_LIBRARY)");
}

}  // namespace

BENCHMARK(start_session_to_first_ready)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(stripped_library_size)->Iterations(1);
