/*
 * Checks that sdk_alloc and sdk_free each go by their own callback in the session and still work
 * when it is null, and that a failing host allocator yields null. RecordingHost's lists show
 * whether a call went through the host.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/memory.h"
#include "recording_host.h"

namespace {

TEST(MemoryTest, TestsEachCallbackOnItsOwn) {
    struct Case {
        bool alloc_callback;
        bool free_callback;
    };
    const Case cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "alloc_callback " << c.alloc_callback << " free_callback " << c.free_callback);
        RecordingHost::reset();
        ORVSESSION session{};
        // The recording callbacks use the runtime heap, so any pairing frees correctly.
        session.alloc_callback = c.alloc_callback ? &RecordingHost::alloc : nullptr;
        session.free_callback = c.free_callback ? &RecordingHost::free : nullptr;

        void* block = sdk_alloc(&session, 40);
        ASSERT_NE(block, nullptr);
        // A block with an empty list means the memory did not come from the host's callback.
        EXPECT_EQ(RecordingHost::allocated_sizes.size(), c.alloc_callback ? 1u : 0u);
        if (c.alloc_callback) {
            EXPECT_EQ(RecordingHost::allocated_sizes[0], 40u);
        }
        sdk_free(&session, block);
        ASSERT_EQ(RecordingHost::freed_blocks.size(), c.free_callback ? 1u : 0u);
        if (c.free_callback) {
            EXPECT_EQ(RecordingHost::freed_blocks[0], block);
        }
    }
}

TEST(MemoryTest, ReportsTheHostAllocatorsFailure) {
    RecordingHost::reset();
    // Set after the reset, which clears it. The null expected below also rules out a fallback to
    // another allocator when the callback fails.
    RecordingHost::fail_allocations = true;
    ORVSESSION session{};
    RecordingHost::install(session);
    EXPECT_EQ(sdk_alloc(&session, 16), nullptr);
}

}  // namespace
