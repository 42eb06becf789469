// StopSession returns once the session's views are kept, which a game that ends its process right
// after it relies on; the null cell's state tells a game whose stop has not got that far yet.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/thread.h"
#include "wrapper_fixture.h"

namespace {

constexpr uint32_t kPatienceMs = 60000;
constexpr int32_t kNullCellState = 3;
constexpr int32_t kStopPendingState = 4;
constexpr int32_t kStopKeptStage = 0x53544F50;

// Until the null cell's state is `state`, within the patience.
bool null_cell_becomes(GameSideInterface& game, int32_t state) {
    for (uint32_t waited = 0; waited < kPatienceMs; waited += 10) {
        if (game.State(nullptr) == state) return true;
        platform::sleep_ms(10);
    }
    return game.State(nullptr) == state;
}

class StopKept : public WrapperFixture {
protected:
    // The script's stop: held before it has kept the views, and again after it said so, where
    // its last upload would run.
    static void scripted_stop(ORVSESSION* session) {
        platform::event_set(entered);
        platform::event_wait(keep, kPatienceMs);
        session->notify_progress_callback(session, kStopKeptStage, 0);
        platform::event_wait(upload_done, kPatienceMs);
    }
    void SetUp() override {
        for (platform::Event** event : {&entered, &keep, &upload_done})
            *event = platform::event_create(true, false);
        fake_.on_stop_session = scripted_stop;
    }
    void TearDown() override {
        platform::event_set(keep);
        platform::event_set(upload_done);
        destroy_wrapper();
        for (platform::Event* event : {entered, keep, upload_done}) platform::event_close(event);
    }
    static platform::Event* entered;
    static platform::Event* keep;
    static platform::Event* upload_done;
};
platform::Event* StopKept::entered = nullptr;
platform::Event* StopKept::keep = nullptr;
platform::Event* StopKept::upload_done = nullptr;

TEST_F(StopKept, StopSessionWaitsForTheCommitAndNotForWhatFollowsIt) {
    EXPECT_EQ(game().State(nullptr), kNullCellState);
    start_session();
    std::atomic<bool> returned{false};
    std::thread stopper([&] {
        game().Stop();
        returned = true;
    });
    ASSERT_EQ(platform::event_wait(entered, kPatienceMs), platform::kWaitObject0);
    EXPECT_EQ(game().State(nullptr), kStopPendingState);
    EXPECT_FALSE(returned) << "StopSession returned before the stop kept the views";
    platform::event_set(keep);
    stopper.join();
    // The stop's network part still runs; the game is already free to go.
    EXPECT_EQ(game().State(nullptr), kNullCellState);
    platform::event_set(upload_done);
}

TEST_F(StopKept, AStopWithoutASessionHasNothingToKeep) {
    game().Stop();
    EXPECT_EQ(game().State(nullptr), kNullCellState);
    start_session();
    platform::event_set(keep);
    platform::event_set(upload_done);
    game().Stop();
    EXPECT_EQ(game().State(nullptr), kNullCellState);
    EXPECT_EQ(log_.count("stop"), 1u);
}

// A game that stops at the end of a level and again at its shutdown: the second stop comes while
// the first one's uploads still run, after which the worker ends with nothing left to keep.
TEST_F(StopKept, AStopAskedDuringTheLastUploadsIsKeptWhenTheWorkerEnds) {
    start_session();
    platform::event_set(keep);
    game().Stop();
    ASSERT_EQ(game().State(nullptr), kNullCellState);
    std::thread second([&] { game().Stop(); });
    ASSERT_TRUE(null_cell_becomes(game(), kStopPendingState));
    platform::event_set(upload_done);
    second.join();
    EXPECT_TRUE(null_cell_becomes(game(), kNullCellState))
        << "the null cell tells a stop that no worker will ever serve as still pending";
}

}  // namespace
