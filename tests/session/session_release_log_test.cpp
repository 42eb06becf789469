// The release a session runs is the first thing its log says, whether or not the start succeeds,
// while sdk_version keeps the text that the servers know this client by.
#include <gtest/gtest.h>

#include <string>

#include "corvane/api.h"
#include "corvane/version.h"
#include "session_fixture.h"

namespace session_test {
namespace {

const std::string kReleaseLine = std::string("64 orv_start_session(): Corvane client ") + CORVANE_VERSION + "\n";

class SessionReleaseLogTest : public SessionTest {};

TEST_F(SessionReleaseLogTest, AStartLogsTheReleaseFirst) {
    install_package("function orv_start_session() end\nfunction orv_stop_session() return 0 end\n");
    server_.answer_handshake(500, "ScriptURL=none");
    ASSERT_EQ(orv_start_session(&session_), ORV_OK);
    const std::vector<std::string> lines = log_lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), kReleaseLine);
    EXPECT_TRUE(logged("64 orv_start_session(): MORVEN success"));
    EXPECT_STREQ(session_.sdk_version, "1.2200.ORVSDK_RELEASE");
}

TEST_F(SessionReleaseLogTest, AStartWithoutItsCacheFolderStillLogsTheRelease) {
    session_.cache_dir[0] = u'\0';
    ASSERT_EQ(orv_start_session(&session_), ORV_ERR_CACHE_DIR);
    EXPECT_EQ(log_lines(), std::vector<std::string>{kReleaseLine});
}

}  // namespace
}  // namespace session_test
