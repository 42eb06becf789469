// Destroying the wrapper, as unloading the library does, with the worker in various states.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "wrapper_fixture.h"

namespace {

using ::testing::ElementsAre;
using namespace std::chrono_literals;

class WrapperLifetime : public WrapperFixture {};

TEST_F(WrapperLifetime, DestroyingARunningWrapperStopsTheSessionAndEndsTheWorker) {
    start_session();
    destroy_wrapper();
    EXPECT_THAT(history(), ElementsAre("start", "refresh_cache 30", "stop"));
}

TEST_F(WrapperLifetime, DestroyingAfterAFailedStartEndsTheWorkerWithoutStop) {
    fake_.start_result = -18;
    start_session();
    destroy_wrapper();
    EXPECT_THAT(history(), ElementsAre("start"));
}

TEST_F(WrapperLifetime, DestroyingWaitsForALoadInProgress) {
    start_session();
    occupy_worker("A");
    auto destroyed = std::async(std::launch::async, [&] {
        destroy_wrapper();
        mark("destroyed");
    });
    EXPECT_EQ(destroyed.wait_for(300ms), std::future_status::timeout);
    release_worker();
    ASSERT_EQ(destroyed.wait_for(CallLog::kPatience), std::future_status::ready);
    EXPECT_THAT(history_after("load A"),
                ElementsAre("ready A bik", "free_content A", "stop", "mark destroyed"));
}

// The cells are released by the destructor; a leak checker sees it when it is not.
TEST_F(WrapperLifetime, DestroyingReleasesCellsWhoseFreeIsStillQueued) {
    WrapperCell* a = create_cell("A");
    WrapperCell* b = create_cell("B");
    game().Free(a);
    game().Free(b);
    game().Free(b);
    destroy_wrapper();
    EXPECT_TRUE(history().empty());
}

TEST_F(WrapperLifetime, DestroyingAfterTheStopKeepsTheQueueUnserved) {
    start_session();
    game().Stop();
    ASSERT_TRUE(log_.wait_for_count("stop", 1));
    WrapperCell* a = create_cell("A");
    game().Free(a);
    destroy_wrapper();
    EXPECT_THAT(history(), ElementsAre("start", "refresh_cache 30", "stop"));
}

}  // namespace
