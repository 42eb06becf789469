// The game's side of view timing: every TrackCell is a frame timed on the game's thread, and the
// worker hands the cell's views over with the next track it serves, however long it was held.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/clock.h"
#include "platform/thread.h"
#include "wrapper_fixture.h"

namespace {

constexpr uint32_t kFrameMs = 16;

class ViewTiming : public WrapperFixture {
protected:
    // The times between which the wrapper read its clock for a frame.
    struct Frame {
        uint32_t before, after;
    };

    // One frame of the cell: 2% of a 100 x 100 screen, in view under the 1.5% rule, or 1%, out of
    // view; or turned away.
    Frame report(WrapperCell* cell, bool in_view, bool facing = true) {
        game().View(cell, 100, 100, in_view ? 20 : 10, 10, facing ? 1 : 0);
        const uint32_t before = platform::monotonic_tick_ms();
        game().Track(cell);
        return {before, platform::monotonic_tick_ms()};
    }

    // Frames 16 ms apart; the first and the last.
    std::pair<Frame, Frame> frames(WrapperCell* cell, int count, bool in_view, bool facing = true) {
        const Frame first = report(cell, in_view, facing);
        Frame last = first;
        for (int i = 1; i < count; ++i) {
            platform::sleep_ms(kFrameMs);
            last = report(cell, in_view, facing);
        }
        return {first, last};
    }

    // The views of the cell's latest track served.
    ServedViews served(const WrapperCell* cell, size_t tracks_before) {
        EXPECT_TRUE(log_.wait_until([&](const std::vector<Call>& calls) {
            return std::count_if(calls.begin(), calls.end(), [&](const Call& c) {
                       return c.name == "track" && c.cell == cell;
                   }) > static_cast<std::ptrdiff_t>(tracks_before);
        }));
        const std::vector<Call> calls = log_.calls();
        auto last = std::find_if(calls.rbegin(), calls.rend(),
                                 [&](const Call& c) { return c.name == "track" && c.cell == cell; });
        return last != calls.rend() ? last->views : ServedViews{};
    }

    static void expect_run(const ViewRun& run, const std::pair<Frame, Frame>& in_view, uint32_t id) {
        EXPECT_EQ(run.id, id);
        EXPECT_GE(run.start_ms, in_view.first.before);
        EXPECT_LE(run.start_ms, in_view.first.after);
        EXPECT_GE(run.last_ms, in_view.second.before);
        EXPECT_LE(run.last_ms, in_view.second.after);
    }
};

// While a load holds the worker, the game's frames make four views: one ended by frames out of
// view, one by a pause past the gap, one by a frame turned away, and one still open. The track
// served afterwards carries all four with the game's times; the cell's free ends the last one.
TEST_F(ViewTiming, ViewsCarryTheGamesFrameTimesWhateverHeldTheWorker) {
    start_session();
    WrapperCell* a = loaded_cell("A");
    occupy_worker("B");
    const auto first = frames(a, 30, true);
    frames(a, 3, false);
    const auto second = frames(a, 10, true);
    platform::sleep_ms(400);
    const auto third = frames(a, 5, true);
    frames(a, 1, true, false);
    const auto open = frames(a, 4, true);
    release_worker();

    const ServedViews views = served(a, 0);
    ASSERT_EQ(views.ended_count, 3u);
    EXPECT_EQ(views.lost_count, 0u);
    expect_run(views.ended[0], first, 1);
    expect_run(views.ended[1], second, 2);
    expect_run(views.ended[2], third, 3);
    expect_run(views.open, open, 4);
    EXPECT_GE(views.now_ms, open.second.before);

    const auto last = frames(a, 2, true);
    free_cell(a);
    const ServedViews at_free = served(a, 1);
    ASSERT_EQ(at_free.ended_count, 1u);
    expect_run(at_free.ended[0], {open.first, last.second}, 4);
    EXPECT_EQ(at_free.open.id, 0u);
}

// A cell the game stops reporting sends no frame to end its view: the worker ends it once the
// gap has passed, and serves it.
TEST_F(ViewTiming, AViewTheGameStopsReportingEndsAfterTheGap) {
    start_session();
    WrapperCell* a = loaded_cell("A");
    const auto seen = frames(a, 10, true);
    auto ends = [a](const Call& c) { return c.name == "track" && c.cell == a && c.views.ended_count != 0; };
    ASSERT_TRUE(log_.wait_until(
        [&](const std::vector<Call>& calls) { return std::any_of(calls.begin(), calls.end(), ends); }));
    const std::vector<Call> calls = log_.calls();
    const ServedViews ended = std::find_if(calls.begin(), calls.end(), ends)->views;
    ASSERT_EQ(ended.ended_count, 1u);
    expect_run(ended.ended[0], seen, 1);
    EXPECT_EQ(ended.open.id, 0u);
    EXPECT_GE(ended.now_ms - ended.ended[0].last_ms, kViewGapMs);
}

// Before its content is chosen a cell has no rule, so nothing is in view yet; after it, a frame
// just under the rule's share is not either.
TEST_F(ViewTiming, OnlyFramesWithinTheCellsRuleAreInView) {
    start_session();
    WrapperCell* b = occupy_worker("B");
    report(b, true);
    release_worker();
    wait_until_loaded(b);
    report(b, false);
    const ServedViews views = served(b, 0);
    EXPECT_EQ(views.ended_count, 0u);
    EXPECT_EQ(views.open.id, 0u);
}

// Views that end while the worker is held wait for it up to a bound; those beyond are counted.
TEST_F(ViewTiming, ViewsBeyondWhatACellHoldsAreCounted) {
    start_session();
    WrapperCell* a = loaded_cell("A");
    occupy_worker("B");
    constexpr uint32_t kViews = kMaxEndedViews + 8;
    for (uint32_t i = 0; i < kViews; ++i) {
        report(a, true);
        report(a, false);
    }
    release_worker();
    const ServedViews views = served(a, 0);
    EXPECT_EQ(views.ended_count, kMaxEndedViews);
    EXPECT_EQ(views.lost_count, 8u);
    EXPECT_EQ(views.ended[kMaxEndedViews - 1].id, kMaxEndedViews);
}

}  // namespace
