#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <optional>

#include "core/recording_host.h"
#include "corvane/api.h"

namespace {

using Invoke = int32_t (*)(ORVSESSION*, ORVCELL*);

// What a call that passes its checks gives while no client script can answer it (the records here
// are attached by hand, without an interpreter).
constexpr int32_t kPast = ORV_ERR_SCRIPT;
// The stop returns 0 past its checks, whatever the script call gave.
constexpr int32_t kStopped = ORV_OK;

constexpr std::array<uint16_t, 6> kStates = {0, 1, 2, 3, 4, 7};

struct Row {
    const char* name;
    Invoke invoke;
    std::optional<int32_t> null_cell;  // empty for calls without a cell argument
    int32_t null_session;
    int32_t null_internal;
    std::array<int32_t, kStates.size()> by_state;
};

const Row kRows[] = {
    {"orv_refresh_cache",
     [](ORVSESSION* s, ORVCELL*) { return orv_refresh_cache(s, 30); },
     std::nullopt,
     -12,
     -12,
     {-12, kPast, -100, -6, -14, kPast}},
    {"orv_select_content",
     [](ORVSESSION* s, ORVCELL* c) { return orv_select_content(s, 1, c); },
     -19,
     -12,
     -12,
     {-12, kPast, -100, kPast, -14, kPast}},
    {"orv_load_content",
     [](ORVSESSION* s, ORVCELL* c) { return orv_load_content(s, 1, c); },
     -19,
     -12,
     -12,
     {-12, kPast, -100, kPast, -14, kPast}},
    {"orv_free_content",
     [](ORVSESSION* s, ORVCELL* c) { return orv_free_content(s, 1, c); },
     -19,
     -12,
     -12,
     {-12, kPast, -100, kPast, -14, kPast}},
    {"orv_track_cell",
     [](ORVSESSION* s, ORVCELL* c) { return orv_track_cell(s, c, 0.5f, 10.0f); },
     -19,
     -12,
     -12,
     {-12, kPast, -100, kPast, -14, kPast}},
    {"orv_commit_impressions",
     [](ORVSESSION* s, ORVCELL*) { return orv_commit_impressions(s); },
     std::nullopt,
     -12,
     -12,
     {-12, kPast, -100, kPast, -14, kPast}},
    {"orv_send_impressions",
     [](ORVSESSION* s, ORVCELL*) { return orv_send_impressions(s); },
     std::nullopt,
     -12,
     -12,
     {-12, kPast, -100, -6, -14, kPast}},
    {"orv_stop_session",
     [](ORVSESSION* s, ORVCELL*) { return orv_stop_session(s); },
     std::nullopt,
     -12,
     -12,
     {-12, kStopped, -100, kStopped, -14, kStopped}},
    // The start has checks of its own; past them, an empty cache directory name ends it.
    {"orv_start_session",
     [](ORVSESSION* s, ORVCELL*) { return orv_start_session(s); },
     std::nullopt,
     -12,
     -18,
     {-18, -16, -16, -16, -16, -16}},
};

class EntryCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        RecordingHost::reset();
        RecordingHost::install(session_);
        session_.app_id = 1;
        session_.debug_level = 0xFFFFFFFFu;
    }
    void TearDown() override { detach(); }

    void attach(uint16_t state) {
        detach();
        session_.internal = static_cast<ORVINTERNAL*>(std::calloc(1, sizeof(ORVINTERNAL)));
        session_.internal->sdk_state = state;
    }
    void detach() {
        std::free(session_.internal);
        session_.internal = nullptr;
    }

    ORVSESSION session_{};
    ORVCELL cell_{};
};

TEST_F(EntryCheckTest, EveryFunctionAnswersItsStateTable) {
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        RecordingHost::lines.clear();
        if (row.null_cell) {
            EXPECT_EQ(row.invoke(nullptr, nullptr), *row.null_cell) << "null cell, null session";
            attach(ORV_STATE_RUNNING);
            EXPECT_EQ(row.invoke(&session_, nullptr), *row.null_cell) << "null cell, running";
        }
        EXPECT_EQ(row.invoke(nullptr, &cell_), row.null_session) << "null session";
        detach();
        EXPECT_EQ(row.invoke(&session_, &cell_), row.null_internal) << "null internal";
        // A refused cache folder is no silent refusal: the log names the folder and the reason.
        EXPECT_EQ(RecordingHost::lines.empty(), row.null_internal != ORV_ERR_CACHE_DIR);
        for (std::size_t i = 0; i < kStates.size(); ++i) {
            attach(kStates[i]);
            RecordingHost::lines.clear();
            EXPECT_EQ(row.invoke(&session_, &cell_), row.by_state[i]) << "state " << kStates[i];
            // Refusals are silent; a call that went past its checks reports why it failed.
            const bool went_past = row.by_state[i] == kPast || row.by_state[i] == kStopped ||
                                   row.by_state[i] == ORV_ERR_CACHE_DIR;
            EXPECT_EQ(RecordingHost::lines.empty(), !went_past) << "state " << kStates[i];
        }
    }
}

}  // namespace
