// A start without the player's consent reads, sends and saves no lasting identity and deletes the one
// kept before.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/identity_consent.h"
#include "corvane/api.h"
#include "session_fixture.h"

namespace session_test {
namespace {

constexpr char kQuietScript[] =
    "function orv_start_session() end\n"
    "function orv_stop_session() return 0 end\n";

class ConsentStartTest : public SessionTest {
protected:
    void TearDown() override {
        set_identity_kept(true);
        SessionTest::TearDown();
    }

    std::string start_and_stop() {
        const size_t before = server_.handshakes().size();
        EXPECT_EQ(orv_start_session(&session_), ORV_OK);
        EXPECT_EQ(orv_stop_session(&session_), ORV_OK);
        const auto handshakes = server_.handshakes();
        return handshakes.size() == before + 1 ? handshakes.back().target : "(no handshake)";
    }
};

TEST_F(ConsentStartTest, WithoutConsentNoIdentityIsReadSentOrSavedAndTheKeptOneGoes) {
    install_package(kQuietScript, {.id = 12, .timestamp = kCachedTimestamp, .is_debug = 1});
    server_.answer_handshake(500, "UserId=99&ScriptURL=none");
    start_and_stop();
    ASSERT_TRUE(has_file("orvel.tdb"));
    // A target file under another name is what a start falls back on: it goes too.
    const std::vector<uint8_t> kept = file_bytes("orvel.tdb");
    write_file(u"old.tdb", std::string(kept.begin(), kept.end()));

    set_identity_kept(false);
    server_.answer_handshake(500, "UserId=500&ScriptURL=none");
    EXPECT_EQ(
        start_and_stop(),
        "/?MessageId=100&Platform=1&ApplicationId=7&UserId=0&Level=1&script_ver=12&SDKVersion=2201&Consent=0");
    EXPECT_FALSE(has_file("orvel.tdb"));
    EXPECT_FALSE(has_file("old.tdb"));

    // With consent again the installation is a first contact: nothing of user 99 or 500 is left.
    set_identity_kept(true);
    server_.answer_handshake(500, "UserId=77&ScriptURL=none");
    EXPECT_EQ(start_and_stop(),
              "/?MessageId=100&Platform=1&ApplicationId=7&UserId=0&Level=1&script_ver=12&SDKVersion=2201");
    EXPECT_TRUE(has_file("orvel.tdb"));
}

}  // namespace
}  // namespace session_test
