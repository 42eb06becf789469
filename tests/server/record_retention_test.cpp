// The retention of raw records on a serving server: what is older than the days it keeps goes
// when it starts, the figures stay; and the setting's wrong values are named.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli.h"
#include "running_server.h"

namespace server_test {
namespace {

constexpr int64_t kDay = 86400;

using RecordRetentionTest = RunningServerTest;

TEST_P(RecordRetentionTest, AServerKeepingDaysRemovesOlderRecordsAtItsStart) {
    now_ = kNow - 10 * kDay;
    const int32_t user = new_user();
    const std::string old_record =
        "id=old&campaign=1&content=example.bik&cell=7&served=" + std::to_string(now_) +
        "&viewable=1&in_view_ms=1500";
    ASSERT_EQ(pairs_of(post("/impressions?user=" + std::to_string(user),
                            impression_file(user, {old_record}, key_of(user)))
                           .body)["stored"],
              "1");
    now_ = kNow;
    const server::Figures before = store_->figures();

    context_->set_record_days(5);
    restart(server::ServerLimits{});
    EXPECT_NE(log_.str().find("removed 1 impression records older than 5 days"), std::string::npos)
        << log_.str();
    const server::Figures after = store_->figures();
    EXPECT_EQ(after.impressions.total, before.impressions.total);
    EXPECT_EQ(after.impressions.viewable, before.impressions.viewable);
    EXPECT_EQ(after.sessions, before.sessions);
    // Its session went with it: the record sent again is refused, not stored a second time.
    EXPECT_EQ(pairs_of(post("/impressions?user=" + std::to_string(user),
                            impression_file(user, {old_record}, key_of(user)))
                           .body)["refused"],
              "1");
    EXPECT_EQ(store_->figures().impressions.total, before.impressions.total);
}

using KeepRecordsOptionTest = ServerTest;

TEST_P(KeepRecordsOptionTest, TheDaysOutOfRangeAreNamed) {
    for (const char* days : {"0", "-3", "week", "36501"}) {
        SCOPED_TRACE(days);
        std::vector<std::string> words{"serve", root_.string(), "--keep-records", days};
        std::ostringstream out, err;
        EXPECT_EQ(server::server_main(words, out, err), server::kExitUsage);
        EXPECT_NE(err.str().find("--keep-records takes a decimal number from 1 to 36500, not '" +
                                 std::string(days) + "'"),
                  std::string::npos)
            << err.str();
    }
}

CORVANE_ON_BOTH_STORES(RecordRetentionTest);
CORVANE_ON_SQLITE(KeepRecordsOptionTest);

}  // namespace
}  // namespace server_test
