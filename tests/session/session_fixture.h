// A session against the fake session server, with a client script of the test's own built into
// the cache directory's package, host callbacks that count the blocks in use and record the log,
// and access to the script's globals.
#ifndef CORVANE_TESTS_SESSION_SESSION_FIXTURE_H
#define CORVANE_TESTS_SESSION_SESSION_FIXTURE_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/records.h"
#include "lua.h"
#include "pack/package_builder.h"
#include "platform/scratch_directory.h"
#include "script_package.h"
#include "support/fake_session_server.h"

namespace session_test {

// The URL with every character but letters and digits percent-escaped, as answers carry it.
std::string escaped(std::string_view url);

// A client script whose every API function hands back the global "answer", raises the global
// "failure" when it is set, and returns nothing when "no_result" is set; each remembers what it
// received. "hold", when set, is called first.
extern const char kAnsweringScript[];

// Members are public so that tables of cases can arrange and check a session.
class SessionTest : public ScratchDirectory {
public:
    // Blocks the host allocator has handed out and not yet had back.
    static int live_blocks();

    using ScratchDirectory::root_;
    using ScratchDirectory::write_file;

    void SetUp() override;
    // Stops a session that is still running and checks that nothing it allocated is left.
    void TearDown() override;

    // The script, compiled and packed, as the cache directory's package.
    void install_package(std::string_view source,
                         const pack::PackageFields& fields = {.id = 1, .timestamp = kCachedTimestamp});

    // The log lines so far, each "<level> <text>".
    static std::vector<std::string> log_lines();
    static void clear_log();
    static bool logged(std::string_view line);

    // The running session's main interpreter state.
    lua_State* main_state() const;
    // Reading and writing the script's globals from the test, while no script code runs.
    double number_global(const char* name) const;
    std::string text_global(const char* name) const;
    void set_number_global(const char* name, double value) const;
    void set_text_global(const char* name, std::string_view value) const;
    void set_function_global(const char* name, lua_CFunction function) const;
    // The global as a table or a light value the script kept; pushes it onto the main state.
    void push_global(const char* name) const;

    // Points the session at an address where nothing answers.
    void go_offline();
    // Whether the cache directory holds the file.
    bool has_file(const char* name) const;
    std::vector<uint8_t> file_bytes(const char* name) const;

    test_support::FakeSessionServer server_;
    ORVSESSION session_{};
};

}  // namespace session_test

#endif
