// A data directory made by the server's own init, its store (of the kind the test's parameter
// names: SQLite inside the directory, or a fresh database of the test program's PostgreSQL) and
// the context the endpoints run on, with the clock and random source under the test's control;
// helpers that speak the protocol's texts.
#ifndef CORVANE_TESTS_SERVER_SERVER_FIXTURE_H
#define CORVANE_TESTS_SERVER_SERVER_FIXTURE_H

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "endpoints.h"
#include "store.h"

namespace server_test {

inline constexpr int32_t kApp = 317;
// Thu, 24 Dec 2026 12:00:00 GMT
inline constexpr int64_t kNow = 1798113600;

enum class StoreKind { Sqlite, Postgres };
std::string store_kind_name(const testing::TestParamInfo<StoreKind>& kind);

class ServerTest : public testing::TestWithParam<StoreKind> {
protected:
    ServerTest();
    ~ServerTest() override;
    // Skips, or fails where the store must be there, when the store could not be made. A fixture
    // of its own SetUp calls it first and returns when it stopped the test.
    void SetUp() override;
    bool stopped() const { return IsSkipped() || HasFatalFailure(); }

    // The words that name the test's store to a command: nothing for SQLite.
    std::vector<std::string> store_arguments() const;

    server::Reply get(const std::string& target, const std::string& if_modified_since = {},
                      const std::string& range = {});
    server::Reply post(const std::string& target, const std::string& body);

    // A handshake of a new user of the application; returns its id.
    int32_t new_user(int32_t app = kApp);
    std::string key_of(int32_t user);

    std::filesystem::path root_;
    server::DataDirectory directory_;
    std::string store_uri_;  // the PostgreSQL database's; empty for SQLite
    std::string no_store_;   // why there is no store
    std::unique_ptr<server::Store> store_;
    std::unique_ptr<server::ServerContext> context_;
    // Atomic: a test may set the clock while a served connection's thread reads it.
    std::atomic<int64_t> now_ = kNow;
};

// The fixture over both stores, and over SQLite alone for what does not depend on the store.
#define CORVANE_ON_BOTH_STORES(fixture)                                                                \
    INSTANTIATE_TEST_SUITE_P(Stores, fixture, testing::Values(StoreKind::Sqlite, StoreKind::Postgres), \
                             store_kind_name)
#define CORVANE_ON_SQLITE(fixture) \
    INSTANTIATE_TEST_SUITE_P(Stores, fixture, testing::Values(StoreKind::Sqlite), store_kind_name)

// The name=value pairs of a handshake answer or an upload reply.
std::map<std::string, std::string> pairs_of(const std::string& body);

// One impression record line without its line break.
std::string record_line(const std::string& id, int32_t campaign = 1, int32_t cell = 7,
                        bool viewable = true);

// The session new_user started for the user ("s1" for a user it did not make).
std::string session_of(int32_t user);

// An impression file of the application: the first line, the records, the signature with the
// key. The session is the one given, else the one new_user started for the user.
std::string impression_file(int32_t user, const std::vector<std::string>& records, const std::string& key,
                            const std::string& session = "", int32_t app = kApp);

}  // namespace server_test

#endif
