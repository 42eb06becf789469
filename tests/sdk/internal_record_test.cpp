#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "recording_host.h"
#include "sdk/internal_record.h"

namespace {

class ReleaseInternalTest : public ::testing::Test {
protected:
    void SetUp() override {
        RecordingHost::reset();
        RecordingHost::install(session_);
    }
    void TearDown() override {
        std::free(session_.internal);
    }
    ORVINTERNAL* attach(uint16_t state) {
        auto* internal = static_cast<ORVINTERNAL*>(std::calloc(1, sizeof(ORVINTERNAL)));
        internal->sdk_state = state;
        session_.internal = internal;
        return internal;
    }
    ORVSESSION session_{};
};

TEST_F(ReleaseInternalTest, RefusesMissingRecords) {
    EXPECT_EQ(release_internal(nullptr), ORV_ERR_NO_SESSION);
    EXPECT_EQ(release_internal(&session_), ORV_ERR_NO_SESSION);
    EXPECT_TRUE(RecordingHost::freed_blocks.empty());
}

TEST_F(ReleaseInternalTest, KeepsARecordThatIsNotStopping) {
    for (uint16_t state : {0, 1, 2, 3, 7}) {
        SCOPED_TRACE(state);
        ORVINTERNAL* internal = attach(state);
        EXPECT_EQ(release_internal(&session_), ORV_ERR_SCRIPT);
        EXPECT_EQ(session_.internal, internal);
        EXPECT_TRUE(RecordingHost::freed_blocks.empty());
        std::free(internal);
        session_.internal = nullptr;
    }
}

TEST_F(ReleaseInternalTest, FreesTheUserDataThenTheRecord) {
    ORVINTERNAL* internal = attach(ORV_STATE_STOPPING);
    internal->user_data = static_cast<char*>(std::malloc(8));
    char* user_data = internal->user_data;
    EXPECT_EQ(release_internal(&session_), ORV_OK);
    EXPECT_EQ(session_.internal, nullptr);
    EXPECT_EQ(RecordingHost::freed_blocks, (std::vector<void*>{user_data, internal}));
}

TEST_F(ReleaseInternalTest, FreesOnlyTheRecordWithoutUserData) {
    ORVINTERNAL* internal = attach(ORV_STATE_STOPPING);
    EXPECT_EQ(release_internal(&session_), ORV_OK);
    EXPECT_EQ(session_.internal, nullptr);
    EXPECT_EQ(RecordingHost::freed_blocks, (std::vector<void*>{internal}));
}

}  // namespace
