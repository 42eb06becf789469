// Several servers on one PostgreSQL database: a second store and context on the test's database
// stand for another process (connections of their own, nothing shared in memory), so whatever
// holds here is held by the database.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <chrono>
#include <future>
#include <thread>

#include "catalog.h"
#include "postgres_connection.h"
#include "postgres_store.h"
#include "server_fixture.h"
#include "support/loopback_listener.h"
#include "support/postgres_fixture.h"

namespace server_test {
namespace {

using server::Reply;

class SharedStoreTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        if (stopped()) return;
        other_store_ = std::make_unique<server::PostgresStore>(store_uri_);
        pack::SigningKey key;
        std::string error;
        ASSERT_TRUE(server::read_server_key(directory_, &key, &error)) << error;
        other_ = std::make_unique<server::ServerContext>(*other_store_, directory_, key);
        other_->set_clock([this] { return now_.load(); });
        other_->seed_random(54321);
    }
    void TearDown() override {
        other_.reset();
        other_store_.reset();
    }
    Reply get_other(const std::string& target) {
        return server::handle_request({"GET", target, {}, {}, {}}, *other_);
    }
    Reply post_other(const std::string& target, const std::string& body) {
        return server::handle_request({"POST", target, {}, {}, body}, *other_);
    }

    std::unique_ptr<server::PostgresStore> other_store_;
    std::unique_ptr<server::ServerContext> other_;
};

TEST_P(SharedStoreTest, AUserIssuedByOneServerIsKnownToTheOtherAndAResendThereCountsOnce) {
    const int32_t user = new_user();
    const Reply known =
        get_other("/?MessageId=100&Platform=1&ApplicationId=317&UserId=" + std::to_string(user));
    ASSERT_EQ(known.status, 200) << known.body;
    EXPECT_EQ(pairs_of(known.body)["UserId"], std::to_string(user));
    EXPECT_EQ(pairs_of(known.body).count("ClientKey"), 0u);

    const std::string file =
        impression_file(user, {record_line("1-1"), record_line("1-2", 1, 8, false), record_line("1-3")},
                        key_of(user));
    const std::string target = "/impressions?user=" + std::to_string(user);
    EXPECT_EQ(pairs_of(post(target, file).body)["stored"], "3");
    const Reply resent = post_other(target, file);
    EXPECT_EQ(pairs_of(resent.body)["stored"], "0");
    EXPECT_EQ(pairs_of(resent.body)["duplicates"], "3");

    const server::Figures figures = other_store_->figures();
    EXPECT_EQ(figures.users, 1);
    EXPECT_EQ(figures.sessions, 2);
    EXPECT_EQ(figures.impressions.total, 3);
    EXPECT_EQ(figures.duplicates, 3);
    EXPECT_EQ(nlohmann::json::parse(get("/status.json").body),
              nlohmann::json::parse(get_other("/status.json").body));
}

TEST_P(SharedStoreTest, TheSameUploadsRacingThroughBothServersAreEachStoredOnce) {
    const int32_t user = new_user();
    const std::string key = key_of(user);
    constexpr int kFiles = 6;
    constexpr int kSendsPerFile = 4;
    std::vector<std::string> files;
    for (int f = 0; f < kFiles; ++f) {
        std::vector<std::string> records;
        // Each file shares some records with the one before it.
        for (int r = 0; r < 10; ++r) records.push_back(record_line(std::to_string(f * 5 + r)));
        files.push_back(impression_file(user, records, key));
    }
    std::vector<std::thread> senders;
    std::vector<Reply> replies(kFiles * kSendsPerFile);
    for (size_t i = 0; i < replies.size(); ++i) {
        senders.emplace_back([&, i] {
            const std::string target = "/impressions?user=" + std::to_string(user);
            const std::string& file = files[i % kFiles];
            replies[i] = i % 2 == 0 ? post(target, file) : post_other(target, file);
        });
    }
    for (std::thread& sender : senders) sender.join();
    int stored = 0, duplicates = 0;
    for (const Reply& reply : replies) {
        ASSERT_EQ(reply.status, 200) << reply.body;
        stored += std::stoi(pairs_of(reply.body)["stored"]);
        duplicates += std::stoi(pairs_of(reply.body)["duplicates"]);
    }
    constexpr int kDistinct = (kFiles - 1) * 5 + 10;
    EXPECT_EQ(stored, kDistinct);
    EXPECT_EQ(duplicates, kFiles * kSendsPerFile * 10 - kDistinct);
    EXPECT_EQ(store_->figures().impressions.total, kDistinct);
    EXPECT_EQ(other_store_->figures().duplicates, duplicates);
}

TEST_P(SharedStoreTest, CampaignsNumberedByEitherServerNeverShareAnId) {
    const server::Campaign given{7, "given", kApp, "example.bik", 1, 0, 0, 0, 1, 1};
    EXPECT_EQ(other_store_->put_campaign(given), 7);
    server::Campaign fresh = given;
    fresh.id = 0;
    EXPECT_EQ(store_->put_campaign(fresh), 8);
    EXPECT_EQ(other_store_->put_campaign(fresh), 9);
    EXPECT_EQ(store_->campaigns_of(kApp).size(), 4u);  // with init's example
}

TEST_P(SharedStoreTest, OnlyADatabaseInitMadeIsOpenedAndOnlyOnceMade) {
    test_support::PostgresCluster& cluster = test_support::PostgresCluster::shared();
    const std::string empty = cluster.new_database();
    ASSERT_FALSE(empty.empty());
    EXPECT_FALSE(server::PostgresStore::holds_server(empty));
    try {
        server::PostgresStore store(empty);
        ADD_FAILURE() << "opened a database that holds no server";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("holds no server"), std::string::npos) << error.what();
    }
    cluster.drop_database(empty);

    EXPECT_THROW(server::PostgresStore::make_schema(store_uri_), std::runtime_error);
}

TEST_P(SharedStoreTest, AServerWhoseConnectionsWereCutConnectsAgain) {
    new_user();
    // As a restart of the database or a proxy's idle timeout does: the pooled connection is gone.
    server::PgConnection(store_uri_)
        .execute(
            // Each waits (within a generous bound) for its backend to be gone, as a restart does.
            "SELECT pg_terminate_backend(pid, 30000) FROM pg_stat_activity "
            "WHERE datname = current_database() AND pid <> pg_backend_pid()");
    int failed = 0;
    for (int call = 0; call < 3; ++call) {
        try {
            EXPECT_EQ(store_->figures().users, 1);
        } catch (const std::runtime_error&) {
            ++failed;
        }
    }
    // The database said goodbye on the connection as it closed it: no call is sent on it.
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(new_user(), 2);
}

// A database that takes connections and never answers (stopped, its host gone) holds no serving
// thread for good: opening the store gives up, with an error, well inside a generous bound.
TEST(PostgresConnect, ADatabaseThatNeverAnswersIsGivenUpOn) {
    auto silent =
        std::make_unique<test_support::LoopbackListener>("no loopback port for a silent database");
    const std::string uri = "postgresql://corvane@127.0.0.1:" + std::to_string(silent->port()) + "/corvane";
    std::promise<bool> gave_up;
    std::future<bool> answer = gave_up.get_future();
    std::thread opening([&] {
        try {
            server::PostgresStore store(uri);
            gave_up.set_value(false);
        } catch (const std::runtime_error&) {
            gave_up.set_value(true);
        }
    });
    const bool in_time = answer.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    // Closing the listener resets the connection it never took, which frees a thread still waiting.
    silent.reset();
    opening.join();
    EXPECT_TRUE(in_time);
    EXPECT_TRUE(answer.get());
}

INSTANTIATE_TEST_SUITE_P(Stores, SharedStoreTest, testing::Values(StoreKind::Postgres), store_kind_name);

}  // namespace
}  // namespace server_test
