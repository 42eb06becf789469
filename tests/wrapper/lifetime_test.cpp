// Destroying the wrapper, as unloading the library does, with the worker in various states.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

#include "platform/thread.h"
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

// A failed or disabled start leaves the session's record attached; nothing else would free it.
TEST_F(WrapperLifetime, DestroyingReleasesARecordThatAFailedStartLeft) {
    fake_.start_result = -18;
    fake_.start_leaves_record = true;
    start_session();
    game().Stop();
    destroy_wrapper();
    EXPECT_THAT(history(), ElementsAre("start", "release_unstarted"));
}

GameSideInterface* self_freeing_game = nullptr;

void free_when_ready(int32_t*, void*, WrapperCell* cell, const char*, void*, uint32_t) {
    self_freeing_game->Free(cell);
}

// The cell frees itself from its callback: its free is still queued when the worker ends.
TEST_F(WrapperLifetime, DestroyingWaitsForALoadInProgress) {
    start_session();
    self_freeing_game = &game();
    fake_.block_next_load();
    game().Create(nullptr, free_when_ready, 0, nullptr);
    ASSERT_TRUE(fake_.wait_until_blocked());
    auto destroyed = std::async(std::launch::async, [&] {
        destroy_wrapper();
        mark("destroyed");
    });
    EXPECT_EQ(destroyed.wait_for(300ms), std::future_status::timeout);
    release_worker();
    ASSERT_EQ(destroyed.wait_for(CallLog::kPatience), std::future_status::ready);
    EXPECT_THAT(history_after("load ?"), ElementsAre("free_content ?", "stop", "mark destroyed"));
}

// The cells are released by the destructor; a leak checker sees it when it is not.
TEST_F(WrapperLifetime, DestroyingReleasesCellsWhoseFreeIsStillQueued) {
    WrapperCell* a = create_cell("A");
    WrapperCell* b = create_cell("B");
    free_cell(a);
    free_cell(b);
    game().Free(b);
    destroy_wrapper();
    EXPECT_TRUE(history().empty());
}

TEST_F(WrapperLifetime, DestroyingAfterTheStopKeepsTheQueueUnserved) {
    start_session();
    game().Stop();
    ASSERT_TRUE(log_.wait_for_count("stop", 1));
    WrapperCell* a = create_cell("A");
    free_cell(a);
    destroy_wrapper();
    EXPECT_THAT(history(), ElementsAre("start", "refresh_cache 30", "stop"));
}

// A worker thread whose exit is held up after it has left its loop, as on Windows when the
// game's unload of the library holds the loader lock that the thread's exit waits for.
struct HeldExit {
    platform::Event* began = platform::event_create(true, false);
    platform::Event* release = platform::event_create(true, false);
    platform::Event* ended = platform::event_create(true, false);
    std::atomic<bool> released_in_time{false};
    ~HeldExit() {
        platform::event_close(began);
        platform::event_close(release);
        platform::event_close(ended);
    }
};
HeldExit* held_exit = nullptr;
constexpr auto kPatienceMs = static_cast<uint32_t>(std::chrono::milliseconds(CallLog::kPatience).count());

struct ExitBlocker {
    ~ExitBlocker() {
        platform::event_set(held_exit->began);
        held_exit->released_in_time =
            platform::event_wait(held_exit->release, kPatienceMs) == platform::kWaitObject0;
        platform::event_set(held_exit->ended);
    }
};

// Its destructor runs at the exit of the thread that first uses it.
void hold_the_exit_of_this_thread() {
    thread_local ExitBlocker blocker;
    (void)blocker;
}

TEST_F(WrapperLifetime, DestroyingDoesNotWaitForTheExitOfAWorkerThatHasLeftItsLoop) {
    HeldExit exit;
    held_exit = &exit;
    fake_.on_stop = hold_the_exit_of_this_thread;
    start_session();
    game().Stop();
    ASSERT_EQ(platform::event_wait(exit.began, kPatienceMs), platform::kWaitObject0);
    destroy_wrapper();
    platform::event_set(exit.release);
    ASSERT_EQ(platform::event_wait(exit.ended, kPatienceMs), platform::kWaitObject0);
    EXPECT_TRUE(exit.released_in_time) << "the destruction waited for the worker's exit";
    EXPECT_THAT(history(), ElementsAre("start", "refresh_cache 30", "stop"));
}

}  // namespace
