// Every module that finds its session through "sess" on a whole session's interpreter, with "sess"
// pointed at a look-alike session: one whose cache directory and internal record are of the
// script's choosing, as a script can fill a block of its own. None of them takes it for the
// session, reaches its directory or writes through its pointers.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "corvane/records.h"
#include "platform/registry_sandbox.h"
#include "script/call_threads.h"
#include "script/chunk_loader.h"
#include "script/runtime_session.h"
#include "support/lua_chunks.h"

namespace {

constexpr char kScript[] = R"(
function orv_stop_session() return 0 end
function target() end
)";

constexpr char kNoSession[] = "the global \"sess\" holds no session";

struct ForgedCase {
    const char* name;
    const char* call;    // a Lua expression, evaluated with "sess" holding the look-alike
    const char* result;  // what it gives, or the message of the error it raises
};

class ForgedSession : public testing::Test {
protected:
    ForgedSession() {
        EXPECT_EQ(runtime_.start(kScript), ORV_OK);
        look_alike_internal_ = *runtime_.session.internal;
        look_alike_ = runtime_.session;
        look_alike_.internal = &look_alike_internal_;
        std::filesystem::create_directory(elsewhere());
        const std::u16string dir = elsewhere().u16string();
        std::memcpy(look_alike_.cache_dir, dir.c_str(), (dir.size() + 1) * sizeof(char16_t));
        lua_State* L = runtime_.state();
        lua_pushlightuserdata(L, &look_alike_);
        lua_setglobal(L, "FORGED");
        lua_pushlightuserdata(L, &cell_);
        lua_setglobal(L, "CELL");
    }

    // Runs the call with "sess" replaced, and put back afterwards, as an API call runs its
    // function: its result as text, or the error message.
    std::string run_forged(const char* call) {
        lua_State* thread = call_thread(kSelectContentSlot);
        const std::string source =
            "function test_case() local real = sess sess = FORGED "
            "local ok, result = pcall(function() return " +
            std::string(call) + " end) sess = real return ok and tostring(result) or result end";
        const std::vector<uint8_t> chunk = test_support::compile_lua(source, "=test");
        if (load_chunk(thread, chunk.data(), chunk.size(), "=test") != 0 ||
            lua_pcall(thread, 0, 0, 0) != 0) {
            const std::string message = lua_tostring(thread, -1);
            lua_pop(thread, 1);
            return "definition failed: " + message;
        }
        return runtime_.call("test_case", kSelectContentSlot);
    }

    std::filesystem::path elsewhere() const { return runtime_.file("elsewhere"); }

    // Should a module take the look-alike, its writes stay out of the user's registry.
    RegistrySandbox registry_;
    RuntimeSession runtime_;
    ORVSESSION look_alike_{};
    ORVINTERNAL look_alike_internal_{};
    ORVCELL cell_{};
};

TEST_F(ForgedSession, NoModuleTakesALookAlikeForTheSession) {
    const std::vector<ForgedCase> cases = {
        {"fs.mkdir", "fs.mkdir('made')", kNoSession},
        {"fs.dir_open", "fs.dir_open('*')", kNoSession},
        {"fs.file_stat", "fs.file_stat('made')", kNoSession},
        {"fs.set_file_attributes", "fs.set_file_attributes('made', 0)", kNoSession},
        {"io.open", "io.open('made', 'w')", "nil"},
        {"os.remove", "os.remove('made')", "nil"},
        {"os.rename", "os.rename('made', 'moved')", "nil"},
        {"orvhttp.get_file", "orvhttp.get_file('http://127.0.0.1:9/x', 'made', 1)", kNoSession},
        {"orvhttp.get_buffer", "orvhttp.get_buffer('http://127.0.0.1:9/x', 'buffer', 1)", kNoSession},
        {"orvhttp.send_chunked_file", "orvhttp.send_chunked_file('/x', 'made', 1)", kNoSession},
        {"orvhttp.abort", "orvhttp.abort()", kNoSession},
        {"reg.get_int", "reg.get_int('name', 1)", kNoSession},
        {"reg.set_string", "reg.set_string('name', 'value')", kNoSession},
        {"debug.print", "debug.print(64, 'text')", kNoSession},
        {"debug.run_bytes", "debug.run_bytes('', 'target')", kNoSession},
        {"thread.create_thread", "thread.create_thread('target')", kNoSession},
        {"thread.create_critical_section", "thread.create_critical_section()", kNoSession},
        {"orv_notifycache", "orv_notifycache()", kNoSession},
        {"orv_notifyprogress", "orv_notifyprogress(1, 2)", kNoSession},
        {"orvcell.alloc_buffer", "orvcell.alloc_buffer(CELL, 8)", kNoSession},
        {"orvsession.set", "orvsession.set(FORGED, 'cache_dir', 'x\\0')",
         "test:1: bad argument #1 to 'set' (not the live session)"},
        {"orvsession.get", "orvsession.get(FORGED, 'session')",
         "test:1: bad argument #1 to 'get' (not the live session)"},
    };
    const ORVSESSION look_alike_before = look_alike_;
    const ORVINTERNAL internal_before = look_alike_internal_;
    for (const ForgedCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string result = run_forged(c.call);
        if (c.result == kNoSession) {
            EXPECT_NE(result.find(kNoSession), std::string::npos) << result;
        } else {
            EXPECT_EQ(result, c.result);
        }
    }
    EXPECT_EQ(std::memcmp(&look_alike_, &look_alike_before, sizeof look_alike_), 0);
    EXPECT_EQ(std::memcmp(&look_alike_internal_, &internal_before, sizeof look_alike_internal_), 0);
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere())) << "the look-alike's directory was reached";
    EXPECT_EQ(cell_.buffer, nullptr);
}

}  // namespace
