/*
 * Checks the two ways a session gives up its internal record: release_internal succeeds here only
 * in the stopping state, release_unstarted_internal only in the none and disabled states. Most
 * tests hang a zeroed heap record on the fixture's session, call one of the two, and compare the
 * return code, the session's pointer and RecordingHost's list of freed blocks. A refused record
 * still belongs to the test, which frees it and clears the pointer before the next attach.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/internal_record.h"
#include "recording_host.h"

namespace {

class ReleaseInternalTest : public ::testing::Test {
protected:
    void SetUp() override {
        RecordingHost::reset();
        RecordingHost::install(session_);
    }
    // After a successful release the pointer is null and free does nothing. A record still
    // attached is freed here, but its user_data is not.
    void TearDown() override { std::free(session_.internal); }
    // Zeroed memory leaves user_data null, so a test that wants one sets it afterwards. The old
    // pointer is overwritten without being freed, so the session must hold no record at the call.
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
    // Copied before the release, because the record holding the pointer is gone afterwards.
    char* user_data = internal->user_data;
    EXPECT_EQ(release_internal(&session_), ORV_OK);
    EXPECT_EQ(session_.internal, nullptr);
    // The list is in call order, so this also fails if the record is freed before the user data it
    // points to.
    EXPECT_EQ(RecordingHost::freed_blocks, (std::vector<void*>{user_data, internal}));
}

TEST_F(ReleaseInternalTest, FreesOnlyTheRecordWithoutUserData) {
    ORVINTERNAL* internal = attach(ORV_STATE_STOPPING);
    EXPECT_EQ(release_internal(&session_), ORV_OK);
    EXPECT_EQ(session_.internal, nullptr);
    EXPECT_EQ(RecordingHost::freed_blocks, (std::vector<void*>{internal}));
}

struct UnstartedCase {
    uint16_t state;
    int32_t result;
};

// Only a record that no start brought up is the host's to drop; a running or stopping session
// ends through its stop, which the teardown of its last protected call completes.
TEST_F(ReleaseInternalTest, ReleasesOnlyARecordThatNeverRan) {
    const UnstartedCase cases[] = {
        {ORV_STATE_NONE, ORV_OK},
        {ORV_STATE_DISABLED, ORV_OK},
        {ORV_STATE_RUNNING, ORV_ERR_STARTED},
        {ORV_STATE_OFFLINE, ORV_ERR_STARTED},
        {ORV_STATE_STOPPING, ORV_ERR_STARTED},
    };
    for (const UnstartedCase& c : cases) {
        SCOPED_TRACE(c.state);
        // Without this, the second successful case would find four blocks in the list instead of
        // its own two.
        RecordingHost::freed_blocks.clear();
        ORVINTERNAL* internal = attach(c.state);
        internal->user_data = static_cast<char*>(std::malloc(8));
        char* user_data = internal->user_data;
        EXPECT_EQ(release_unstarted_internal(&session_), c.result);
        if (c.result == ORV_OK) {
            EXPECT_EQ(session_.internal, nullptr);
            EXPECT_EQ(RecordingHost::freed_blocks, (std::vector<void*>{user_data, internal}));
        } else {
            EXPECT_EQ(session_.internal, internal);
            EXPECT_TRUE(RecordingHost::freed_blocks.empty());
            std::free(user_data);
            std::free(internal);
            session_.internal = nullptr;
        }
    }
    // Both branches leave the pointer null, so the second call below meets a session without a
    // record.
    EXPECT_EQ(release_unstarted_internal(nullptr), ORV_ERR_NO_SESSION);
    EXPECT_EQ(release_unstarted_internal(&session_), ORV_ERR_NO_SESSION);
}

}  // namespace
