// Forgetting a user and keeping raw records for a while only: the rows go, the figures stay as
// they were; and a handshake without consent makes a user of one session that no figure of users
// counts.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <utility>
#include <string>
#include <vector>

#include "cli.h"
#include "postgres_connection.h"
#include "server_fixture.h"
#include "sqlite_database.h"

namespace server_test {
namespace {

constexpr int64_t kDay = 86400;

class ForgetRetentionTest : public ServerTest {
protected:
    // The rows of each raw table, counted the same way on both stores.
    std::map<std::string, int64_t> rows() {
        std::map<std::string, int64_t> counted;
        for (const char* table : {"users", "sessions", "decisions", "impressions"}) {
            const std::string sql = std::string("SELECT count(*) FROM ") + table;
            if (store_uri_.empty()) {
                server::SqliteDatabase database(directory_.database());
                server::SqliteStatement count(database, sql.c_str());
                count.step();
                counted[table] = count.integer(0);
            } else {
                counted[table] = server::PgConnection(store_uri_).run(sql).integer(0, 0);
            }
        }
        return counted;
    }

    // What an advertiser reads: every figure that counts people, decisions and impressions.
    std::vector<int64_t> figures() {
        const server::Figures f = store_->figures();
        std::vector<int64_t> values{f.users,           f.sessions,          f.decisions,
                                    f.empty_decisions, f.impressions.total, f.impressions.viewable,
                                    f.duplicates,      f.refused_records};
        for (const server::CampaignFigures& campaign : f.campaigns) {
            values.insert(values.end(),
                          {campaign.decisions, campaign.impressions.total, campaign.impressions.viewable});
        }
        for (const server::CellFigures& cell : f.cells) {
            values.insert(values.end(), {cell.cell, cell.impressions.total, cell.impressions.viewable});
        }
        return values;
    }

    server::Reply upload(int32_t user, const std::vector<std::string>& records) {
        return post("/impressions?user=" + std::to_string(user),
                    impression_file(user, records, key_of(user)));
    }

    // A user with a decision and two records of its own, served at the time given.
    int32_t user_with_records(const std::string& prefix, int64_t served) {
        const int32_t user = new_user();
        get("/decision?app=317&user=" + std::to_string(user) + "&session=" + session_of(user) + "&cell=7");
        const std::string at = "&served=" + std::to_string(served);
        const server::Reply reply =
            upload(user, {"id=" + prefix + "1&campaign=1&content=example.bik&cell=7" + at +
                              "&viewable=1&in_view_ms=1500",
                          "id=" + prefix + "2&campaign=1&content=example.bik&cell=8" + at +
                              "&viewable=0&in_view_ms=200"});
        EXPECT_EQ(pairs_of(reply.body)["stored"], "2") << reply.body;
        return user;
    }

    // corvane-server forget on the test's store: its exit code and what it printed to stderr.
    std::pair<int, std::string> forget(const std::string& user) {
        std::vector<std::string> words{"forget", root_.string(), user};
        for (const std::string& word : store_arguments()) words.push_back(word);
        std::ostringstream out, err;
        const int code = server::server_main(words, out, err);
        return {code, err.str()};
    }
};

TEST_P(ForgetRetentionTest, AForgottenUserLeavesNoRowsAndTheFiguresAsTheyWere) {
    const int32_t gone = user_with_records("a", now_);
    const int32_t kept = user_with_records("b", now_);
    const std::map<std::string, int64_t> before = rows();
    const std::vector<int64_t> counted = figures();

    ASSERT_EQ(forget(std::to_string(gone)).first, server::kExitOk);
    std::map<std::string, int64_t> after = before;
    after["users"] -= 1;
    after["sessions"] -= 1;
    after["decisions"] -= 1;
    after["impressions"] -= 2;
    EXPECT_EQ(rows(), after);
    EXPECT_EQ(figures(), counted);
    EXPECT_FALSE(store_->user_key(gone));

    // The other user goes on as before; the forgotten one can no longer upload.
    EXPECT_EQ(pairs_of(upload(kept, {record_line("b3")}).body)["stored"], "1");
    EXPECT_EQ(post("/impressions?user=" + std::to_string(gone),
                   impression_file(gone, {record_line("a3")}, "00"))
                  .status,
              403);
}

TEST_P(ForgetRetentionTest, ForgetRefusesWhatNamesNoUser) {
    const int32_t user = new_user();
    const struct {
        std::string user;
        const char* says;
    } cases[] = {
        {"-4", "USER is a user id from 1"},          {"0", "USER is a user id from 1"},
        {"x7", "USER is a user id from 1"},          {"2147483648", "USER is a user id from 1"},
        {std::to_string(user + 1), "holds no user"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.user);
        const auto [code, err] = forget(c.user);
        EXPECT_EQ(code, server::kExitUsage);
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
    }
    ASSERT_EQ(forget(std::to_string(user)).first, server::kExitOk);
    EXPECT_NE(forget(std::to_string(user)).second.find("holds no user"), std::string::npos);
}

TEST_P(ForgetRetentionTest, RecordsOlderThanTheRetentionGoAndTheFiguresStay) {
    now_ = kNow - 10 * kDay;
    user_with_records("old", now_);
    now_ = kNow;
    const int32_t recent = user_with_records("new", now_);
    const std::vector<int64_t> counted = figures();
    std::map<std::string, int64_t> after = rows();

    EXPECT_EQ(store_->remove_records_before(kNow - 5 * kDay), 2);
    after["sessions"] -= 1;
    after["decisions"] -= 1;
    after["impressions"] -= 2;
    EXPECT_EQ(rows(), after);
    EXPECT_EQ(figures(), counted);
    EXPECT_EQ(store_->remove_records_before(kNow - 5 * kDay), 0);

    // A record that old, uploaded now, could be the resend of one removed: refused, not counted
    // again. A recent one is stored.
    context_->set_record_days(5);
    const std::string old_record =
        "id=late&campaign=1&content=example.bik&cell=7&served=" + std::to_string(kNow - 6 * kDay) +
        "&viewable=1&in_view_ms=1500";
    const auto reply = pairs_of(upload(recent, {old_record, record_line("fresh")}).body);
    EXPECT_EQ(reply.at("stored"), "1");
    EXPECT_EQ(reply.at("refused"), "1");
}

// The endpoint checks the signature with the user's key, then hands the upload to the store: a
// forget that lands in between must not see the user's records come back.
TEST_P(ForgetRetentionTest, AnUploadCheckedBeforeAForgetStoresNothingOfTheUser) {
    const int32_t user = new_user();
    server::ImpressionUpload signed_before_forget;
    signed_before_forget.user = user;
    signed_before_forget.app = kApp;
    signed_before_forget.session = session_of(user);
    signed_before_forget.session_vouched =
        context_->session_ids().vouches_for(session_of(user), user, kApp);
    ASSERT_TRUE(signed_before_forget.session_vouched);
    server::ImpressionRecord record;
    record.campaign = 1;
    record.content = "example.bik";
    record.served = now_;
    for (const char* id : {"r1", "r2"}) {
        record.id = id;
        signed_before_forget.records.push_back(record);
    }
    ASSERT_EQ(forget(std::to_string(user)).first, server::kExitOk);

    const server::UploadCount count = store_->add_impressions(signed_before_forget);
    EXPECT_EQ(count.stored, 0);
    EXPECT_EQ(count.refused, 2);
    EXPECT_EQ(rows()["impressions"], 0);
}

// The records removed are gone for every server on the store: one started without a retention
// of its own (or with a longer one) still refuses their resend rather than counting it again. A
// record newer than every one removed was never there and is taken.
TEST_P(ForgetRetentionTest, AResendOfARemovedRecordIsRefusedWhateverTheServersRetention) {
    now_ = kNow - 10 * kDay;
    const int32_t user = user_with_records("old", now_);
    now_ = kNow;
    ASSERT_EQ(store_->remove_records_before(kNow - 5 * kDay), 2);
    const int64_t counted = store_->figures().impressions.total;

    const struct {
        int64_t days;
        std::string id;
        int64_t served;
        const char* stored;
    } cases[] = {
        {0, "old1", kNow - 10 * kDay, "0"},
        {20, "old2", kNow - 10 * kDay, "0"},
        {0, "between", kNow - 7 * kDay, "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        context_->set_record_days(c.days);
        const std::string at = "&served=" + std::to_string(c.served);
        const auto reply = pairs_of(upload(user, {"id=" + c.id + "&campaign=1&content=example.bik&cell=7" +
                                                  at + "&viewable=1&in_view_ms=1500"})
                                        .body);
        EXPECT_EQ(reply.at("stored"), c.stored);
    }
    EXPECT_EQ(store_->figures().impressions.total, counted + 1);
}

TEST_P(ForgetRetentionTest, AHandshakeWithoutConsentIsAFirstContactOutsideTheUsersFigure) {
    const int32_t known = new_user();
    const std::string base = "/?MessageId=100&Platform=1&ApplicationId=317";
    const struct {
        std::string query;
        bool new_user;
        int64_t users_added;
    } cases[] = {
        {"&UserId=0", true, 1},
        {"&UserId=0&Consent=0", true, 0},
        {"&UserId=" + std::to_string(known) + "&Consent=0", true, 0},
        {"&UserId=" + std::to_string(known) + "&Consent=1", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        const server::Figures before = store_->figures();
        const server::Reply reply = get(base + c.query);
        ASSERT_EQ(reply.status, 200) << reply.body;
        auto pairs = pairs_of(reply.body);
        EXPECT_EQ(pairs["UserId"] != std::to_string(known), c.new_user);
        EXPECT_EQ(pairs.count("ClientKey") != 0, c.new_user);
        const server::Figures after = store_->figures();
        EXPECT_EQ(after.users - before.users, c.users_added);
        EXPECT_EQ(after.sessions - before.sessions, 1);
    }
    EXPECT_EQ(get(base + "&UserId=0&Consent=no").status, 400);
}

CORVANE_ON_BOTH_STORES(ForgetRetentionTest);

}  // namespace
}  // namespace server_test
