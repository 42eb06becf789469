/*
 * Pins down when sdk_log hands a line to the session's log callback, and what the callback
 * receives. The fixture installs RecordingHost's callbacks on a zeroed session; each test then
 * sets debug_level, logs, and reads back the captured level, text or thread. The captured lines
 * are static, so the tests that loop over cases reset them for each one.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>

#include "core/log.h"
#include "recording_host.h"

namespace {

class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        RecordingHost::reset();
        RecordingHost::install(session_);
    }
    ORVSESSION session_{};
};

TEST_F(LogTest, PassesOnlyLevelsSharingABitWithTheMask) {
    struct Case {
        uint32_t debug_level;
        uint32_t level;
        bool delivered;
    };
    // One common bit is enough: a mask of ORV_LOG_SESSION passes ORV_LOG_ERROR | ORV_LOG_SESSION,
    // though the error bit is not in the mask. A mask of 0 shares a bit with nothing, so even
    // errors are dropped.
    const Case cases[] = {
        {0, ORV_LOG_SESSION, false},
        {0, ORV_LOG_ERROR | ORV_LOG_SESSION, false},
        {ORV_LOG_NET, ORV_LOG_SESSION, false},
        {ORV_LOG_NET, ORV_LOG_NET, true},
        {ORV_LOG_SESSION, ORV_LOG_ERROR | ORV_LOG_SESSION, true},
        {ORV_LOG_SESSION, ORV_LOG_ERROR | ORV_LOG_NET, false},
        {ORV_LOG_ERROR, ORV_LOG_ERROR | ORV_LOG_NET, true},
        {0xFFFFFFFFu, 1, true},
        {ORV_LOG_NET | ORV_LOG_SESSION, ORV_LOG_ERROR, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "debug_level " << c.debug_level << " level " << c.level);
        RecordingHost::reset();
        session_.debug_level = c.debug_level;
        sdk_log(&session_, c.level, "line %d", 7);
        if (c.delivered) {
            ASSERT_EQ(RecordingHost::lines.size(), 1u);
            // The level arrives as it was logged, not reduced to the bits it shares with the mask.
            EXPECT_EQ(RecordingHost::lines[0].level, c.level);
            EXPECT_EQ(RecordingHost::lines[0].text, "line 7");
        } else {
            EXPECT_TRUE(RecordingHost::lines.empty());
        }
    }
}

// %n makes formatting observable: it writes the count of characters formatted so far.
TEST_F(LogTest, FormatsNothingWhenTheMessageCannotBeDelivered) {
    struct Case {
        const char* name;
        bool callback;
        uint32_t debug_level;
        bool formatted;
    };
    const Case cases[] = {
        {"delivered", true, ORV_LOG_SESSION, true},
        {"no callback", false, ORV_LOG_SESSION, false},
        {"mask shares no bit", true, ORV_LOG_NET, false},
        {"mask empty", true, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingHost::reset();
        // RecordingHost::reset leaves the session alone, so the callback is set for each case;
        // otherwise the null from the second case would stay for the later ones.
        session_.log_callback = c.callback ? &RecordingHost::log : nullptr;
        session_.debug_level = c.debug_level;
        // A count is never negative, so -1 surviving the call proves that no formatting ran;
        // "abc%n" stores 3 when it does.
        int written = -1;
        sdk_log(&session_, ORV_LOG_SESSION, "abc%n", &written);
        EXPECT_EQ(written, c.formatted ? 3 : -1);
        EXPECT_EQ(RecordingHost::lines.size(), c.formatted ? 1u : 0u);
    }
}

TEST_F(LogTest, CutsLongMessagesToTheirFirst1023Characters) {
    std::string message;
    // The letters repeat every 26 characters, so the kept text has to end at index 1022 with an
    // 'i' (1022 % 26 = 8).
    for (int i = 0; i < 2000; ++i) {
        message += static_cast<char>('a' + i % 26);
    }
    session_.debug_level = ORV_LOG_SESSION;
    sdk_log(&session_, ORV_LOG_SESSION, "%s", message.c_str());
    ASSERT_EQ(RecordingHost::lines.size(), 1u);
    EXPECT_EQ(RecordingHost::lines[0].text, message.substr(0, 1023));
}

// The handshake's user id goes through the same formatting.
TEST_F(LogTest, FormatsSixtyFourBitValues) {
    session_.debug_level = ORV_LOG_NET;
    // The cast matches %lld whatever type int64_t is on the platform. The -2 after it would come
    // out wrong if the first argument were read at the wrong width.
    sdk_log(&session_, ORV_LOG_NET, "%lld|%d", static_cast<long long>(INT64_MIN), -2);
    ASSERT_EQ(RecordingHost::lines.size(), 1u);
    EXPECT_EQ(RecordingHost::lines[0].text, "-9223372036854775808|-2");
}

TEST_F(LogTest, CallsTheCallbackOnTheLoggingThread) {
    session_.debug_level = ORV_LOG_NET;
    std::thread::id logger;
    std::thread thread([&] {
        logger = std::this_thread::get_id();
        sdk_log(&session_, ORV_LOG_NET, "from a thread");
    });
    // Neither logger nor the captured lines have a lock; the join makes the thread's writes
    // visible before they are read.
    thread.join();
    ASSERT_EQ(RecordingHost::lines.size(), 1u);
    EXPECT_EQ(RecordingHost::lines[0].thread, logger);
}

}  // namespace
