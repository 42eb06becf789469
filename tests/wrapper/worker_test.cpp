// What the worker does with each request, with the session started or not.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "platform/thread.h"
#include "support/case_name.h"
#include "wrapper/wrapper_cell.h"
#include "wrapper_fixture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

class Worker : public WrapperFixture {};

struct SessionCase {
    const char* name;
    int32_t start_result;
    std::vector<std::string> expected;
};

class WorkerActions : public Worker, public ::testing::WithParamInterface<SessionCase> {};

// Each request type once, a stop, a load queued after the stop, and a second start that shows
// the load was left in the queue and is served first.
TEST_P(WorkerActions, ServesEachRequestType) {
    fake_.start_result = GetParam().start_result;
    start_session();
    WrapperCell* a = loaded_cell("A");
    game().View(a, 100, 100, 50, 50, 1);
    game().Track(a);
    game().Send(0);
    loaded_cell("B");
    game().Stop();
    WrapperCell* c = create_cell("C");
    game().Start();
    wait_until_loaded(c);
    const size_t expected_lines = GetParam().expected.size();
    log_.wait_until([&](const std::vector<Call>& calls) { return calls.size() >= expected_lines; });
    EXPECT_THAT(history(), ElementsAreArray(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Start, WorkerActions,
    ::testing::Values(
        SessionCase{"Succeeds",
                    0,
                    {"start", "refresh_cache 30", "select A", "selected A", "load A", "ready A bik",
                     "free_content A", "track A", "commit", "send", "select B", "selected B", "load B",
                     "ready B bik", "free_content B", "stop", "ready C null", "start", "refresh_cache 30"}},
        SessionCase{"Fails", -6, {"start", "ready A null", "ready B null", "ready C null", "start"}}),
    test_support::ByCaseName());

TEST_F(Worker, RequestsAfterTheStopStayQueued) {
    start_session();
    game().Stop();
    ASSERT_TRUE(log_.wait_for_count("stop", 1));
    WrapperCell* a = create_cell("A");
    game().Track(a);
    game().Send(0);
    // Three idle polls of a worker would have served them.
    platform::sleep_ms(300);
    EXPECT_THAT(history(), ElementsAre("start", "refresh_cache 30", "stop"));
}

// Where the worker is when the game stops and at once starts again. Either way the new session
// begins after the old one has stopped, and a cell created after the start gets its content.
constexpr auto kPatienceMs = static_cast<uint32_t>(std::chrono::milliseconds(CallLog::kPatience).count());

enum class StopPoint { kWorkerBusy, kStopInProgress, kStopServed };

struct RestartCase {
    const char* name;
    StopPoint point;
};

class Restart : public Worker, public ::testing::WithParamInterface<RestartCase> {
protected:
    static void hold_the_stop() {
        platform::event_set(stop_entered);
        platform::event_wait(stop_release, kPatienceMs);
    }
    static platform::Event* stop_entered;
    static platform::Event* stop_release;
};
platform::Event* Restart::stop_entered = nullptr;
platform::Event* Restart::stop_release = nullptr;

TEST_P(Restart, AStartRightAfterAStopBeginsTheNextSession) {
    stop_entered = platform::event_create(true, false);
    stop_release = platform::event_create(true, false);
    const StopPoint point = GetParam().point;
    if (point == StopPoint::kStopInProgress) fake_.on_stop = hold_the_stop;
    start_session();
    WrapperCell* a = point == StopPoint::kWorkerBusy ? occupy_worker("A") : nullptr;
    game().Stop();
    if (point == StopPoint::kStopInProgress) {
        ASSERT_EQ(platform::event_wait(stop_entered, kPatienceMs), platform::kWaitObject0);
    }
    if (point == StopPoint::kStopServed) {
        ASSERT_TRUE(log_.wait_for_count("stop", 1));
    }
    game().Start();
    WrapperCell* b = create_cell("B");
    release_worker();
    platform::event_set(stop_release);
    wait_until_loaded(b);
    EXPECT_THAT(history_after("stop"), ElementsAre("start", "refresh_cache 30", "select B", "selected B",
                                                   "load B", "ready B bik", "free_content B"));
    EXPECT_EQ(log_.count("stop"), 1u);
    // The wrapper goes before the events its stop waits on; its cells go with it.
    free_cell(a);
    free_cell(b);
    destroy_wrapper();
    platform::event_close(stop_entered);
    platform::event_close(stop_release);
}

INSTANTIATE_TEST_SUITE_P(Stop, Restart,
                         ::testing::Values(RestartCase{"WhileTheWorkerIsBusy", StopPoint::kWorkerBusy},
                                           RestartCase{"WhileTheStopIsServed", StopPoint::kStopInProgress},
                                           RestartCase{"AfterTheStopWasServed", StopPoint::kStopServed}),
                         test_support::ByCaseName());

TEST_F(Worker, ASendAfterARestartKeepsTheStopAndTheStartAheadOfIt) {
    start_session();
    WrapperCell* a = occupy_worker("A");
    game().Stop();
    game().Start();
    game().Send(0);
    WrapperCell* b = create_cell("B");
    release_worker();
    wait_until_loaded(b);
    ASSERT_TRUE(log_.wait_for_count("send", 1));
    EXPECT_EQ(log_.count("stop"), 1u);
    EXPECT_EQ(log_.count("start"), 2u);
    const std::vector<std::string> after = history_after("stop");
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.front(), "start");
    free_cell(a);
    free_cell(b);
    destroy_wrapper();
}

TEST_F(Worker, LoadBeforeTheStartGetsTheNullForm) {
    create_cell("A");
    start_session();
    mark("started");
    loaded_cell("B");
    EXPECT_THAT(history(),
                ElementsAre("ready A null", "start", "refresh_cache 30", "mark started", "select B",
                            "selected B", "load B", "ready B bik", "free_content B"));
}

TEST_F(Worker, SecondStartWhileRunningIsIgnored) {
    start_session();
    game().Start();
    // Served after anything the second start could have queued.
    loaded_cell("marker");
    EXPECT_EQ(log_.count("start"), 1u);
}

struct LoadCase {
    const char* name;
    int32_t load_result;
    std::vector<std::string> expected;
};

class LoadSequence : public Worker, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadSequence, CallsBackWithTheCellsOwnArguments) {
    fake_.load_result = GetParam().load_result;
    start_session();
    WrapperCell* cell = loaded_cell("A");
    EXPECT_THAT(history_after("refresh_cache 30"), ElementsAreArray(GetParam().expected));

    const platform::ThreadId game_thread = platform::current_thread_id();
    const std::vector<Call> calls = log_.calls();
    for (const Call& call : calls) {
        SCOPED_TRACE(call.name);
        EXPECT_EQ(call.thread, calls.front().thread) << "everything happens on the worker";
        EXPECT_NE(call.thread, game_thread);
        if (call.name == "select" || call.name == "load" || call.name == "free_content") {
            EXPECT_EQ(call.number, 1);
        }
        if (call.name == "selected" || call.name == "ready") {
            EXPECT_EQ(call.cell, cell);
            EXPECT_EQ(call.context, context_of("A"));
            ASSERT_NE(call.state, nullptr);
        }
    }
    const Call& ready =
        *std::find_if(calls.begin(), calls.end(), [](const Call& c) { return c.name == "ready"; });
    if (GetParam().load_result == 0) {
        EXPECT_STREQ(ready.content_type, "bik");
        EXPECT_EQ(ready.data, fake_.content());
        EXPECT_EQ(ready.content_size, FakeSessionApi::kContentSize);
    } else {
        EXPECT_EQ(ready.content_type, nullptr);
        EXPECT_EQ(ready.data, nullptr);
        EXPECT_EQ(ready.content_size, 0u);
    }
    // The state the callbacks point at is the one the game reads back.
    *ready.state = 7;
    EXPECT_EQ(game().State(cell), 7);
}

INSTANTIATE_TEST_SUITE_P(
    Load, LoadSequence,
    ::testing::Values(
        LoadCase{"Succeeds", 0, {"select A", "selected A", "load A", "ready A bik", "free_content A"}},
        LoadCase{"Fails", -5, {"select A", "selected A", "load A", "ready A null"}}),
    test_support::ByCaseName());

}  // namespace
