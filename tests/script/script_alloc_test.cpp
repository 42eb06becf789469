// The interpreter's allocation function against each combination of host callbacks.
#include <gtest/gtest.h>

#include <cstring>

#include "script/runtime_session.h"
#include "script/script_alloc.h"

namespace {

struct CallbackCase {
    const char* name;
    bool alloc_set;
    bool free_set;
};

class ScriptAlloc : public testing::TestWithParam<CallbackCase> {
protected:
    ScriptAlloc() {
        CountingHost::reset();
        session_.alloc_callback = GetParam().alloc_set ? CountingHost::alloc : nullptr;
        session_.free_callback = GetParam().free_set ? CountingHost::free : nullptr;
    }

    ORVSESSION session_{};
};

// The counting callbacks use the runtime heap underneath, so a session with only one of them set
// can pass blocks between the two sides.
TEST_P(ScriptAlloc, EachCallbackStandsForItsOwnHeapFunction) {
    void* block = script_alloc(&session_, nullptr, 0, 32);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(CountingHost::allocations, GetParam().alloc_set ? 1 : 0);
    std::memset(block, 0x5A, 32);

    void* grown = script_alloc(&session_, block, 32, 64);
    ASSERT_NE(grown, nullptr);
    EXPECT_NE(grown, block);
    EXPECT_EQ(static_cast<unsigned char*>(grown)[31], 0x5A);
    EXPECT_EQ(CountingHost::allocations, GetParam().alloc_set ? 2 : 0);
    EXPECT_EQ(CountingHost::frees, GetParam().free_set ? 1 : 0);

    void* shrunk = script_alloc(&session_, grown, 64, 8);
    ASSERT_NE(shrunk, nullptr);
    EXPECT_NE(shrunk, grown);
    EXPECT_EQ(static_cast<unsigned char*>(shrunk)[7], 0x5A);
    EXPECT_EQ(CountingHost::frees, GetParam().free_set ? 2 : 0);

    EXPECT_EQ(script_alloc(&session_, shrunk, 8, 0), nullptr);
    EXPECT_EQ(CountingHost::frees, GetParam().free_set ? 3 : 0);
}

INSTANTIATE_TEST_SUITE_P(Callbacks, ScriptAlloc,
                         testing::Values(CallbackCase{"both", true, true},
                                         CallbackCase{"neither", false, false},
                                         CallbackCase{"alloc_only", true, false},
                                         CallbackCase{"free_only", false, true}),
                         ByCaseName());

TEST(ScriptAllocFailure, ARefusedResizeLeavesTheOldBlockAlone) {
    CountingHost::reset();
    ORVSESSION session{};
    session.alloc_callback = CountingHost::alloc;
    session.free_callback = CountingHost::free;
    void* block = script_alloc(&session, nullptr, 0, 16);
    ASSERT_NE(block, nullptr);
    std::memset(block, 0x33, 16);

    CountingHost::grants_left = 0;
    EXPECT_EQ(script_alloc(&session, block, 16, 8), nullptr);
    EXPECT_EQ(CountingHost::frees, 0);
    EXPECT_EQ(static_cast<unsigned char*>(block)[15], 0x33);

    EXPECT_EQ(script_alloc(&session, block, 16, 0), nullptr);
    EXPECT_EQ(CountingHost::live_blocks(), 0);
}

}  // namespace
