// Running the client script's main chunk: what loads, what fails, and that nothing is left over.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/runtime_session.h"
#include "script/script_runtime.h"
#include "support/lua_chunks.h"

namespace {

std::vector<uint8_t> compiled(const char* source) {
    return test_support::compile_lua(source, "clientscript");
}

struct PayloadCase {
    const char* name;
    std::vector<uint8_t> (*bytes)();
};

const PayloadCase kUnloadable[] = {
    {"source_text",
     [] {
         const std::string text = "return 1";
         return std::vector<uint8_t>(text.begin(), text.end());
     }},
    {"empty", [] { return std::vector<uint8_t>(); }},
    {"native_size_fields",
     [] {
         std::vector<uint8_t> chunk = compiled("x = 1");
         chunk[8] = 8;
         return chunk;
     }},
    {"truncated",
     [] {
         std::vector<uint8_t> chunk = compiled("x = 1");
         chunk.resize(chunk.size() / 2);
         return chunk;
     }},
};

class UnloadablePayload : public testing::TestWithParam<PayloadCase> {};

TEST_P(UnloadablePayload, IsAPackageErrorWithNothingLoggedOrLeft) {
    RuntimeSession runtime;
    ScriptPackageInfo info = runtime.package(GetParam().bytes());
    EXPECT_EQ(script_run(&runtime.session, &info), ORV_ERR_PACKAGE);
    EXPECT_TRUE(CountingHost::lines().empty());
    EXPECT_EQ(info.payload, nullptr);
    EXPECT_EQ(runtime.session.internal->script_state, nullptr);
    // Only the internal record is still held.
    EXPECT_EQ(CountingHost::live_blocks(), 1);
}

INSTANTIATE_TEST_SUITE_P(Payloads, UnloadablePayload, testing::ValuesIn(kUnloadable), ByCaseName());

TEST(ScriptRun, WithoutAPayloadCreatesNothing) {
    RuntimeSession runtime;
    ScriptPackageInfo info{};
    const long before = CountingHost::allocations;
    EXPECT_EQ(script_run(&runtime.session, &info), ORV_ERR_FILE);
    EXPECT_EQ(CountingHost::allocations, before);
    EXPECT_EQ(runtime.session.internal->script_state, nullptr);
}

struct FailingChunk {
    const char* name;
    const char* source;
    const char* logged;
};

class FailingMainChunk : public testing::TestWithParam<FailingChunk> {};

TEST_P(FailingMainChunk, IsAScriptErrorLoggedWithItsText) {
    RuntimeSession runtime;
    ScriptPackageInfo info = runtime.package(compiled(GetParam().source));
    EXPECT_EQ(script_run(&runtime.session, &info), ORV_ERR_SCRIPT);
    EXPECT_EQ(CountingHost::lines(), std::vector<std::string>{GetParam().logged});
    EXPECT_EQ(info.payload, nullptr);
    EXPECT_EQ(runtime.session.internal->script_state, nullptr);
    EXPECT_EQ(CountingHost::live_blocks(), 1);
}

// The main chunk runs before any library is registered.
INSTANTIATE_TEST_SUITE_P(
    Chunks, FailingMainChunk,
    testing::Values(
        FailingChunk{"library_at_top_level", "local s = string.format('%d', 1)",
                     "script_run(): [string \"clientscript\"]:1: attempt to index global 'string' "
                     "(a nil value)\n"},
        FailingChunk{"undefined_function", "\norv_setup()",
                     "script_run(): [string \"clientscript\"]:2: attempt to call global "
                     "'orv_setup' (a nil value)\n"},
        FailingChunk{"arithmetic_on_a_table", "x = {} + 1",
                     "script_run(): [string \"clientscript\"]:1: attempt to perform arithmetic "
                     "on a table value\n"}),
    ByCaseName());

TEST(ScriptRun, TheMainChunkSeesOnlyWhatItDefines) {
    RuntimeSession runtime;
    ScriptPackageInfo info = runtime.package(
        compiled("function orv_start_session() end\n"
                 "untouched = print == nil and string == nil and sess == nil and _G == nil"));
    ASSERT_EQ(script_run(&runtime.session, &info), ORV_OK);
    EXPECT_EQ(info.payload, nullptr);
    lua_State* state = runtime.state();
    ASSERT_NE(state, nullptr);
    lua_getglobal(state, "untouched");
    EXPECT_TRUE(lua_toboolean(state, -1));
    lua_getglobal(state, "orv_start_session");
    EXPECT_TRUE(lua_isfunction(state, -1));
    lua_pop(state, 2);
    EXPECT_TRUE(CountingHost::lines().empty());
}

}  // namespace
