// Consent against the real server: games through the library's interface, with the packed
// reference client script, and what each side keeps afterwards. A player who declines is a new
// user of one session every time, with nothing of it left in the cache or the registry and no
// lasting identity sent; consent again gives a lasting identity as before.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "client_e2e/background_process.h"
#include "client_e2e/dev_server.h"
#include "platform/registry_sandbox.h"
#include "support/fresh_folder.h"
#include "support/loopback_listener.h"
#include "support/text_files.h"

namespace client_e2e {
namespace {

namespace fs = std::filesystem;
using test_support::read_text;

constexpr auto kPatience = std::chrono::seconds(600);
// One cell in view for a second and a half: one viewable impression a session.
constexpr char kTimeline[] = "cells 1\nview 1 0 90 in\nend 120\n";

class ConsentEndToEnd : public testing::Test {
protected:
    ConsentEndToEnd() : root_(test_support::fresh_folder("corvane-consent-")), cache_(root_ / "Download") {
        fs::create_directories(cache_);
        fs::copy_file(CORVANE_TEST_CLIENT_PACKAGE, cache_ / "orvel.sdb");
        // The example campaign that init makes is shown.
        server_ =
            std::make_unique<DevServer>(root_, nlohmann::json{{"contents", nlohmann::json::array()},
                                                              {"campaigns", nlohmann::json::array()}});
    }
    ~ConsentEndToEnd() override {
        server_.reset();
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    // One session of the game to its stop, with the player's answer ("no", or nothing for a
    // game that never asks) in the library's consent setting.
    void play(const std::optional<std::string>& consent, uint16_t port = 0) {
        const ScopedVariable setting("CORVANE_CONSENT", consent);
        const fs::path timeline = root_ / "timeline.txt";
        std::ofstream(timeline) << kTimeline;
        const fs::path errors = root_ / ("game-" + std::to_string(++runs_) + "-log.txt");
        BackgroundProcess game({CORVANE_TEST_WRAPPER_TIMELINE_HOST,
                                std::to_string(port != 0 ? port : server_->port()), cache_.string(),
                                timeline.string()},
                               root_ / ("game-" + std::to_string(runs_) + ".txt"), errors);
        EXPECT_TRUE(game.wait_for_line("stopped", kPatience)) << read_text(errors);
    }

    // The users that the server's records name, from their ids ("<user>-<seq>"), and the seqs.
    std::map<std::string, std::set<std::string>> records_by_user() const {
        std::map<std::string, std::set<std::string>> users;
        for (const auto& [id, viewable] : server_->stored_records()) {
            users[id.substr(0, id.find('-'))].insert(id.substr(id.find('-') + 1));
        }
        return users;
    }

    // The registry's record numbering, as the stand-in's file holds it; nothing when absent.
    std::optional<std::string> registry_sequence() const {
        sqlite3* database = nullptr;
        std::optional<std::string> value;
        const std::string path = (registry_.root() / "registry.db").string();
        if (sqlite3_open_v2(path.c_str(), &database, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* row = nullptr;
            if (sqlite3_prepare_v2(database,
                                   "SELECT hex(data) FROM registry_values WHERE name = "
                                   "'corvane_impression_sequence'",
                                   -1, &row, nullptr) == SQLITE_OK &&
                sqlite3_step(row) == SQLITE_ROW) {
                value = reinterpret_cast<const char*>(sqlite3_column_text(row, 0));
            }
            sqlite3_finalize(row);
        }
        sqlite3_close(database);
        return value;
    }

    bool identity_kept() const { return fs::exists(cache_ / "orvel.tdb"); }

    RegistrySandbox registry_;
    fs::path root_, cache_;
    std::unique_ptr<DevServer> server_;
    int runs_ = 0;
};

TEST_F(ConsentEndToEnd, WithoutConsentEachSessionIsANewUserAndNothingLastingIsKeptOrSent) {
    play(std::nullopt);
    ASSERT_TRUE(identity_kept());
    const auto consented = records_by_user();
    ASSERT_EQ(consented.size(), 1u);
    const std::string lasting = consented.begin()->first;
    const std::optional<std::string> numbering = registry_sequence();
    ASSERT_TRUE(numbering);
    EXPECT_EQ(server_->figures().users, 1);

    // Declined twice: two users of one session each, numbered from 1, the users figure as it was;
    // the cache keeps nothing of either, and the registry's lasting numbering is reset, since it
    // would tie the next lasting identity to the one given up.
    for (int session = 1; session <= 2; ++session) {
        SCOPED_TRACE(session);
        play("no");
        EXPECT_FALSE(identity_kept());
        EXPECT_EQ(registry_sequence(), "00000000");
        const auto users = records_by_user();
        ASSERT_EQ(users.size(), 1u + session);
        for (const auto& [user, sequences] : users) {
            if (consented.count(user) == 0) {
                EXPECT_EQ(sequences, std::set<std::string>{"1"}) << user;
            }
        }
        EXPECT_EQ(server_->figures().users, 1);
    }

    // Consent again: a lasting identity again, a new one, since the old one was given up; its
    // numbering starts anew.
    const auto declined = records_by_user();
    play(std::nullopt);
    EXPECT_TRUE(identity_kept());
    const auto users = records_by_user();
    ASSERT_EQ(users.size(), 4u);
    EXPECT_EQ(users.count(lasting), 1u);
    for (const auto& [user, sequences] : users) {
        if (declined.count(user) == 0) {
            EXPECT_EQ(sequences, std::set<std::string>{"1"}) << user;
        }
    }
    EXPECT_EQ(server_->figures().users, 2);
    EXPECT_EQ(server_->figures().impressions.total, 4);
}

TEST_F(ConsentEndToEnd, FilesWaitingForALastingIdentityAreNotSentOnceConsentIsWithdrawn) {
    play(std::nullopt);
    // Offline, the session commits its record into a file signed for the lasting identity.
    play(std::nullopt, test_support::unused_loopback_port());
    ASSERT_EQ(server_->figures().impressions.total, 1);

    play("no");
    // The waiting record is reported as dropped, never sent; the session's own is stored.
    const ServerFigures figures = server_->figures();
    EXPECT_EQ(figures.impressions.total, 2);
    EXPECT_EQ(figures.dropped_records, 1);
    EXPECT_EQ(records_by_user().size(), 2u);
    EXPECT_FALSE(identity_kept());
}

}  // namespace
}  // namespace client_e2e
