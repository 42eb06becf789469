// A session that runs names its release and whether it found its server in its log, while
// sdk_version keeps the text that the servers know this client by; failed starts log as before.
#include <gtest/gtest.h>

#include <string>

#include "corvane/api.h"
#include "corvane/version.h"
#include "session_fixture.h"

namespace session_test {
namespace {

std::string release_line(const char* mode) {
    return std::string("64 orv_start_session(): Corvane client ") + CORVANE_VERSION + ", " + mode + "\n";
}

constexpr char kQuietScript[] =
    "function orv_start_session() end\nfunction orv_stop_session() return 0 end\n";

class SessionReleaseLogTest : public SessionTest {};

TEST_F(SessionReleaseLogTest, ARunningSessionLogsItsReleaseLast) {
    install_package(kQuietScript);
    server_.answer_handshake(500, "ScriptURL=none");
    ASSERT_EQ(orv_start_session(&session_), ORV_OK);
    const std::vector<std::string> lines = log_lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), release_line("running"));
    EXPECT_STREQ(session_.sdk_version, "1.2200.ORVSDK_RELEASE");
}

TEST_F(SessionReleaseLogTest, AnOfflineSessionSaysSo) {
    install_package(kQuietScript);
    go_offline();
    ASSERT_EQ(orv_start_session(&session_), ORV_OK);
    const std::vector<std::string> lines = log_lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), release_line("offline"));
}

TEST_F(SessionReleaseLogTest, AFailedStartDoesNotClaimARelease) {
    install_package("function orv_start_session() error('not today', 0) end\n");
    server_.answer_handshake(500, "ScriptURL=none");
    ASSERT_EQ(orv_start_session(&session_), ORV_ERR_SCRIPT);
    EXPECT_FALSE(logged(release_line("running")));
}

}  // namespace
}  // namespace session_test
