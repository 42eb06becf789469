// A session for script runtime tests: its record with the internal record attached, a fresh cache
// directory, and host callbacks that count every block and record every log line. Callbacks carry
// no context, so what they record is process-wide; one session at a time, as in the library.
#ifndef CORVANE_TESTS_SCRIPT_RUNTIME_SESSION_H
#define CORVANE_TESTS_SCRIPT_RUNTIME_SESSION_H

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/records.h"
#include "lua.h"
#include "package/script_package.h"
#include "support/case_name.h"

struct CountingHost {
    static void reset();
    static void* alloc(uint32_t size);
    static void free(void* block);
    static void log(ORVSESSION* session, uint32_t level, const char* text);

    static std::vector<std::string> lines();
    // Blocks handed out and not yet given back.
    static long live_blocks();

    static inline std::atomic<long> allocations{0};
    static inline std::atomic<long> frees{0};
    // Allocations still granted before every further one fails; negative for no limit.
    static inline std::atomic<long> grants_left{-1};

    static inline std::mutex mutex;
    static inline std::vector<std::string> logged;
};

using test_support::ByCaseName;

class RuntimeSession {
public:
    RuntimeSession();
    ~RuntimeSession();
    RuntimeSession(const RuntimeSession&) = delete;
    RuntimeSession& operator=(const RuntimeSession&) = delete;

    // A package record holding a copy of bytes as its payload, as the package check leaves it.
    ScriptPackageInfo package(const std::vector<uint8_t>& bytes);

    // script_run with the compiled source, then script_register_modules and the call threads;
    // the first result other than 0.
    int32_t start(std::string_view source);
    // The same with a canonical chunk.
    int32_t start_chunk(const std::vector<uint8_t>& chunk);

    // Calls the global on the slot's call thread with no arguments through vek_lua_pcall_safe;
    // its results joined by "," (as tostring shows them), "error: " and the copied text, or
    // "torn down" when the call ended with the teardown.
    std::string call(const char* global, int slot);

    lua_State* state() const;
    std::filesystem::path file(const std::string& name) const { return cache_dir_ / name; }

    ORVSESSION session{};

private:
    std::filesystem::path cache_dir_;
};

#endif
