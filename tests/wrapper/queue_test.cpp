// Superseding of pending requests and the wait of FreeCell, observed with the worker held
// inside a load for as long as each test needs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "support/case_name.h"
#include "wrapper_fixture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

class RequestQueue : public WrapperFixture {
protected:
    void SetUp() override { start_session(); }
};

struct PendingLoadCase {
    const char* name;
    std::vector<std::string> game_calls;  // on the new cell while its load is still pending
    std::vector<std::string> served;      // for that cell, once the worker moves on
};

void PrintTo(const PendingLoadCase& c, std::ostream* out) { *out << c.name; }

class PendingLoad : public RequestQueue, public ::testing::WithParamInterface<PendingLoadCase> {};

// A game reports every cell's view every frame from its creation: tracks never cost a cell its
// content, and a free takes everything of its cell with it.
TEST_P(PendingLoad, IsKeptByTracksAndDroppedByAFree) {
    occupy_worker("busy");
    WrapperCell* cell = create_cell("A");
    for (const std::string& call : GetParam().game_calls) {
        if (call == "track") game().Track(cell);
        if (call == "free") free_cell(cell);
    }
    release_worker();
    loaded_cell("marker");
    std::vector<std::string> expected = {"ready busy bik", "free_content busy"};
    expected.insert(expected.end(), GetParam().served.begin(), GetParam().served.end());
    for (const char* line :
         {"select marker", "selected marker", "load marker", "ready marker bik", "free_content marker"}) {
        expected.emplace_back(line);
    }
    EXPECT_THAT(history_after("load busy"), ElementsAreArray(expected));
}

std::vector<std::string> load_of_a_then(const std::string& line) {
    return {"select A", "selected A", "load A", "ready A bik", "free_content A", line};
}

INSTANTIATE_TEST_SUITE_P(
    Superseding, PendingLoad,
    ::testing::Values(PendingLoadCase{"TrackComesAfterTheLoad", {"track"}, load_of_a_then("track A")},
                      PendingLoadCase{"RepeatedTracksLeaveTheLoadAndOneTrack",
                                      {"track", "track", "track", "track"},
                                      load_of_a_then("track A")},
                      PendingLoadCase{"FreeDropsTheLoadAndTheTrack", {"track", "free"}, {}},
                      // A track of a freed handle cannot bring the cell back: it would never be released.
                      PendingLoadCase{"TrackAfterAFreeLeavesTheFree", {"free", "track"}, {}}),
    test_support::ByCaseName());

// One track per cell waits, where the cell's first track since its last serve was: with more cells
// reported per frame than the worker serves, tracks moved to the back would starve the last cells.
TEST_F(RequestQueue, RepeatedTracksLeaveOnePendingInTheFirstOnesPlace) {
    WrapperCell* a = loaded_cell("A");
    WrapperCell* b = loaded_cell("B");
    occupy_worker("busy");
    for (int i = 0; i < 20; ++i) game().Track(a);
    game().Track(b);
    for (int i = 0; i < 20; ++i) game().Track(a);
    release_worker();
    loaded_cell("marker");
    EXPECT_THAT(history_after("free_content busy"),
                ElementsAre("track A", "track B", "select marker", "selected marker", "load marker",
                            "ready marker bik", "free_content marker"));
}

// A game loading a texture in its cell's callback still reports the cell's view every frame.
TEST_F(RequestQueue, TracksDuringTheCellsOwnLoadLeaveOnePending) {
    WrapperCell* cell = occupy_worker("A");
    for (int frame = 0; frame < 1000; ++frame) game().Track(cell);
    release_worker();
    loaded_cell("marker");
    EXPECT_THAT(history_after("load A"),
                ElementsAre("ready A bik", "free_content A", "track A", "select marker", "selected marker",
                            "load marker", "ready marker bik", "free_content marker"));
}

TEST_F(RequestQueue, FreeOfACellWithPendingLoadReturnsAtOnceAndDropsTheLoad) {
    occupy_worker("busy");
    WrapperCell* cell = create_cell("A");
    // The worker stays in the other cell's load throughout, so a wait would never end.
    auto freed = std::async(std::launch::async, [&] { free_cell(cell); });
    ASSERT_EQ(freed.wait_for(CallLog::kPatience), std::future_status::ready);
    release_worker();
    loaded_cell("marker");
    EXPECT_THAT(history_after("load busy"),
                ElementsAre("ready busy bik", "free_content busy", "select marker", "selected marker",
                            "load marker", "ready marker bik", "free_content marker"));
}

TEST_F(RequestQueue, FreeDuringTheCellsLoadWaitsUntilItsRequestsAreServed) {
    WrapperCell* cell = occupy_worker("A");
    game().Track(cell);
    free_waiting_for_the_held_load(cell);
    loaded_cell("marker");
    EXPECT_THAT(history_after("load A"),
                ElementsAre("ready A bik", "free_content A", "track A", "mark freed", "select marker",
                            "selected marker", "load marker", "ready marker bik", "free_content marker"));
}

GameSideInterface* reentrant_game = nullptr;

// A game that drops its cell as soon as the content arrives, and still tracks it and frees it
// once more from the same callback.
void free_track_and_free_again(int32_t*, void*, WrapperCell* cell, const char*, void*, uint32_t) {
    reentrant_game->Free(cell);
    reentrant_game->Track(cell);
    reentrant_game->Free(cell);
}

TEST_F(RequestQueue, FreeFromACallbackDropsWhatFollowsIt) {
    reentrant_game = &game();
    game().Create(nullptr, free_track_and_free_again, 0, nullptr);
    loaded_cell("marker");
    EXPECT_THAT(history_after("refresh_cache 30"),
                ElementsAre("select ?", "load ?", "free_content ?", "select marker", "selected marker",
                            "load marker", "ready marker bik", "free_content marker"));
}

void record_ready(int32_t*, void*, WrapperCell* cell, const char* content_type, void*, uint32_t) {
    Call call;
    call.name = "ready";
    call.cell = cell;
    call.has_content = content_type != nullptr;
    call.content_type = content_type;
    FakeSessionApi::active().log().add(std::move(call));
}

void free_in_selected(int32_t*, void*, WrapperCell* cell) { reentrant_game->Free(cell); }

void free_and_track_in_selected(int32_t*, void*, WrapperCell* cell) {
    reentrant_game->Free(cell);
    reentrant_game->Track(cell);
}

struct FreeInSelectedCase {
    const char* name;
    CellSelectedCallback selected;
};

void PrintTo(const FreeInSelectedCase& c, std::ostream* out) { *out << c.name; }

class FreeInSelected : public RequestQueue, public ::testing::WithParamInterface<FreeInSelectedCase> {};

// The free returns at once on the worker: the cell's load ends there, with no ready callback.
TEST_P(FreeInSelected, EndsTheCellsCallbacks) {
    reentrant_game = &game();
    game().Create(GetParam().selected, record_ready, 0, nullptr);
    loaded_cell("marker");
    EXPECT_THAT(history_after("refresh_cache 30"),
                ElementsAre("select ?", "select marker", "selected marker", "load marker",
                            "ready marker bik", "free_content marker"));
}

INSTANTIATE_TEST_SUITE_P(CallbackAfterFree, FreeInSelected,
                         ::testing::Values(FreeInSelectedCase{"Free", free_in_selected},
                                           FreeInSelectedCase{"FreeThenTrack", free_and_track_in_selected}),
                         test_support::ByCaseName());

struct SessionRequestCase {
    const char* name;
    std::vector<std::string> queued;
    std::vector<std::string> served;
};

class SessionRequests : public RequestQueue, public ::testing::WithParamInterface<SessionRequestCase> {};

// Start, send and stop share the parameter 0: a later one replaces a pending earlier one, except
// that a start behind a stop stays, and what follows it then replaces only what waits behind it,
// and a send adds nothing to a pending stop (which sends anyway).
TEST_P(SessionRequests, SupersedeOneAnother) {
    occupy_worker("busy");
    queue_session_requests(GetParam().queued);
    release_worker();
    expect_served_after("free_content busy", GetParam().served);
}

INSTANTIATE_TEST_SUITE_P(
    Parameter0, SessionRequests,
    ::testing::Values(SessionRequestCase{"StopReplacesSend", {"send", "stop"}, {"stop"}},
                      SessionRequestCase{"SendAddsNothingToAStop", {"stop", "send"}, {"stop"}},
                      SessionRequestCase{"SendAddsNothingToAStopBehindARestart",
                                         {"stop", "start", "stop", "send"},
                                         {"stop", "start", "refresh_cache 30", "stop"}},
                      SessionRequestCase{"SendReplacesSend", {"send", "send", "send"}, {"commit", "send"}},
                      SessionRequestCase{"SendsBehindARestartLeaveOne",
                                         {"stop", "start", "send", "send", "send"},
                                         {"stop", "start", "refresh_cache 30", "commit", "send"}},
                      SessionRequestCase{"StopBehindARestartReplacesASend",
                                         {"stop", "start", "send", "stop"},
                                         {"stop", "start", "refresh_cache 30", "stop"}}),
    test_support::ByCaseName());

}  // namespace
