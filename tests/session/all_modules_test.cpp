// One whole session whose client script uses every host module: content and an XML answer
// fetched from the session's server, the content handed to the cells, an impression file written,
// listed and uploaded to a loopback impression server, the host's notifications, a script thread,
// the registry, the cryptography, and a chunk run into the running script. The script reports
// each of its checks through the log; the session then stops and leaves nothing behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "all_modules_script.h"
#include "corvane/api.h"
#include "platform/registry_sandbox.h"
#include "script/live_records.h"
#include "session_fixture.h"
#include "support/scripted_server.h"

namespace session_test {
namespace {

// Zero bytes and bytes above 127 included, so that no step on the way may treat it as text.
constexpr char kContentBytes[] =
    "BIK\x1f"
    "a cell's content\x00\xff\x80"
    "end";
const std::string kContent(kContentBytes, sizeof kContentBytes - 1);
constexpr char kAdAnswer[] =
    "<?xml version=\"1.0\"?>\n"
    "<ad><!-- placements follow --><placement file=\"content.bik\">  fills   every cell </placement></ad>";

// Every check the script makes, each of which must report "ok" exactly once.
constexpr const char* kExpectedChecks[] = {
    "session fields",
    "socket",
    "bit",
    "debug run_bytes",
    "refresh",
    "orvhttp get_file",
    "fs",
    "io and os",
    "orvhttp get_buffer and xml",
    "thread",
    "crypt",
    "reg",
    "orvbeacon",
    "orvhttp send_chunked_file",
};

struct Notifications {
    int cache = 0;
    std::vector<std::pair<int32_t, int32_t>> progress;
};
Notifications g_notifications;

void on_cache(ORVSESSION*) { ++g_notifications.cache; }
void on_progress(ORVSESSION*, int32_t done, int32_t total) {
    g_notifications.progress.emplace_back(done, total);
}

std::vector<uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// The outcome each check reported, by name; a name reported twice keeps every outcome.
std::map<std::string, std::vector<std::string>> reported_checks() {
    static constexpr std::string_view kPrefix = "64 check ";
    std::map<std::string, std::vector<std::string>> checks;
    for (const std::string& line : SessionTest::log_lines()) {
        if (line.rfind(kPrefix, 0) != 0) continue;
        const size_t colon = line.find(": ", kPrefix.size());
        if (colon == std::string::npos) continue;
        checks[line.substr(kPrefix.size(), colon - kPrefix.size())].push_back(line.substr(colon + 2));
    }
    return checks;
}

class AllModulesTest : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        g_notifications = {};
        session_.notify_cache_callback = on_cache;
        session_.notify_progress_callback = on_progress;
        server_.answer_handshake(500, "SessionID=all-modules&ImpressionAddress=127.0.0.1&ImpressionPort=" +
                                          std::to_string(impressions_.port()) + "&ScriptURL=none");
        server_.serve_file("content.bik", bytes_of(kContent), kCachedTimestamp);
        server_.serve_file("ad.xml", bytes_of(kAdAnswer), kCachedTimestamp);
        install_package(kAllModulesScript);
    }

    // Hands the script what only the host has: a registry name of this run and a beacon record.
    void publish_host_values() {
        set_text_global("reg_name", registry_.unique("all-modules"));
        ASSERT_TRUE(remember_live_record(main_state(), &beacon_, RecordKind::kBeacon));
        lua_pushlightuserdata(main_state(), &beacon_);
        lua_setglobal(main_state(), "host_beacon");
    }

    RegistrySandbox registry_;
    // The impression server takes one upload and records it.
    test_support::ScriptedServer impressions_{
        {{test_support::read_request(),
          test_support::send_bytes("HTTP/1.1 200 OK\r\nContent-Length: 21\r\n\r\nstored=2&duplicates=0")}}};
    char beacon_text_[16] = "from the host";
    ORVBEACON beacon_{.beacon_id = 0, .data_size = 0, .user_data = beacon_text_};
};

TEST_F(AllModulesTest, EveryModuleWorksInOneSession) {
    ASSERT_EQ(orv_start_session(&session_), ORV_OK);
    ASSERT_EQ(session_.internal->sdk_state, ORV_STATE_RUNNING);
    publish_host_values();

    ORVCELL cells[2] = {};
    cells[0].cell_id = 1;
    cells[1].cell_id = 2;
    EXPECT_EQ(orv_refresh_cache(&session_, 30), ORV_OK);
    EXPECT_EQ(orv_select_content(&session_, 2, cells), ORV_OK);
    EXPECT_EQ(orv_load_content(&session_, 2, cells), ORV_OK);
    for (const ORVCELL& cell : cells) {
        SCOPED_TRACE(cell.cell_id);
        EXPECT_EQ(cell.content_id, 100 + cell.cell_id);
        EXPECT_STREQ(cell.content_filename, "content.bik");
        ASSERT_EQ(cell.content_size, kContent.size());
        ASSERT_NE(cell.buffer, nullptr);
        EXPECT_EQ(std::string(static_cast<const char*>(cell.buffer), cell.content_size), kContent);
    }
    EXPECT_EQ(orv_track_cell(&session_, &cells[0], 0.25f, 30.0f), ORV_OK);
    EXPECT_EQ(orv_track_cell(&session_, &cells[1], 0.5f, 60.0f), ORV_OK);
    EXPECT_EQ(orv_commit_impressions(&session_), ORV_OK);
    EXPECT_EQ(orv_send_impressions(&session_), ORV_OK);
    EXPECT_EQ(orv_free_content(&session_, 2, cells), ORV_OK);
    EXPECT_EQ(cells[0].buffer, nullptr);
    EXPECT_EQ(cells[1].buffer, nullptr);

    const std::map<std::string, std::vector<std::string>> checks = reported_checks();
    for (const char* name : kExpectedChecks) {
        const auto found = checks.find(name);
        ASSERT_NE(found, checks.end()) << "check never reported: " << name;
        EXPECT_EQ(found->second, std::vector<std::string>{"ok"}) << name;
    }
    EXPECT_EQ(checks.size(), std::size(kExpectedChecks)) << "a check outside the table reported";

    // What reached the host through the script's calls.
    EXPECT_EQ(g_notifications.cache, 1);
    const std::string impressions = "cell 1 size 0.25 angle 30.0\ncell 2 size 0.50 angle 60.0\n";
    const auto size = static_cast<int32_t>(impressions.size());
    EXPECT_EQ(g_notifications.progress, (std::vector<std::pair<int32_t, int32_t>>{{size, size}}));
    EXPECT_EQ(beacon_.beacon_id, 41);
    EXPECT_EQ(beacon_.data_size, 12u);

    ASSERT_TRUE(impressions_.wait_until_done(std::chrono::seconds(60)));
    const std::vector<std::string> uploads = impressions_.requests();
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].rfind("POST /impressions?session=all-modules HTTP/1.1\r\n", 0), 0u) << uploads[0];
    EXPECT_NE(uploads[0].find(impressions), std::string::npos) << uploads[0];
    EXPECT_FALSE(has_file("imp/impressions.txt")) << "the script removes what it sent";
    EXPECT_TRUE(has_file("content.bik"));

    EXPECT_EQ(orv_stop_session(&session_), ORV_OK);
    EXPECT_EQ(session_.internal, nullptr);
    EXPECT_EQ(live_blocks(), 0);
}

}  // namespace
}  // namespace session_test
