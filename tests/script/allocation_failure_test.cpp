// A session whose allocator refuses every allocation after the first N, for every N from 0 until
// a whole start and a script call succeed: each attempt ends in an error result, never a crash,
// and gives every block back.
#include <gtest/gtest.h>

#include "modules/module_registry.h"
#include "script/call_threads.h"
#include "script/protected_call.h"
#include "script/runtime_session.h"
#include "script/script_runtime.h"
#include "support/lua_chunks.h"

namespace {

constexpr long kMostAllocationsExpected = 100000;

// 0 when everything succeeded; otherwise the first failure's code (or 1 for the script call).
int32_t start_and_call(RuntimeSession& runtime, ScriptPackageInfo& info) {
    if (const int32_t result = script_run(&runtime.session, &info)) {
        return result;
    }
    if (const int32_t result = script_register_modules(&runtime.session)) {
        return result;
    }
    if (const int32_t result = script_create_call_threads(&runtime.session)) {
        return result;
    }
    lua_State* thread = call_thread(kSelectContentSlot);
    lua_getglobal(thread, "orv_select_content");
    return vek_lua_pcall_safe(&runtime.session, thread, 0, 1, 0) == 0 ? 0 : 1;
}

TEST(AllocationFailure, EveryRefusalEndsInAnErrorAndLeavesNothingBehind) {
    const std::vector<uint8_t> chunk = test_support::compile_lua(
        "function orv_select_content()\n"
        "  local parts = {}\n"
        "  for i = 1, 40 do parts[i] = string.rep('x', i) .. tostring(i) end\n"
        "  return #table.concat(parts)\n"
        "end\n",
        "clientscript");
    long granted = 0;
    for (;; ++granted) {
        ASSERT_LT(granted, kMostAllocationsExpected);
        RuntimeSession runtime;
        ScriptPackageInfo info = runtime.package(chunk);
        CountingHost::grants_left = granted;
        const int32_t result = start_and_call(runtime, info);
        CountingHost::grants_left = -1;
        if (result == 0) {
            break;
        }
        EXPECT_TRUE(result == ORV_ERR_PACKAGE || result == ORV_ERR_SCRIPT || result == 1)
            << "after " << granted << " allocations: " << result;
        script_close(&runtime.session);
        ASSERT_EQ(CountingHost::live_blocks(), 1) << "after " << granted << " allocations";
    }
    EXPECT_GT(granted, 0);
}

}  // namespace
