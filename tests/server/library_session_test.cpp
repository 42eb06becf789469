// The real library against the real server: the session starts and downloads the published
// package, keeps its user across sessions, uploads impressions in its own chunk form, and is
// switched off with its application.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "core/memory.h"
#include "corvane/api.h"
#include "corvane/records.h"
#include "net/http.h"
#include "running_server.h"

namespace server_test {
namespace {

class LibrarySessionTest : public RunningServerTest {
protected:
    void SetUp() override {
        RunningServerTest::SetUp();
        if (stopped()) return;
        cache_ = root_ / "game-cache";
        std::filesystem::create_directories(cache_);
    }

    // A session record as a game fills it.
    ORVSESSION session_record() const {
        ORVSESSION session{};
        session.app_id = kApp;
        std::strcpy(session.server, "127.0.0.1");
        session.port = port_;
        const std::u16string directory = cache_.u16string();
        std::copy(directory.begin(), directory.end(), session.cache_dir);
        return session;
    }

    std::string cached(const char* name) const {
        std::ifstream file(cache_ / name, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    }

    std::string published() const {
        std::ifstream file(directory_.packages() / store_->package(1)->file, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    }

    std::filesystem::path cache_;
};

TEST_P(LibrarySessionTest, ASessionStartsOnThePublishedPackageAndKeepsItsUser) {
    ORVSESSION first = session_record();
    ASSERT_EQ(orv_start_session(&first), 0);
    ASSERT_NE(first.internal, nullptr);
    EXPECT_EQ(first.internal->sdk_state, ORV_STATE_RUNNING);
    const auto user = static_cast<int32_t>(first.internal->target_id);
    EXPECT_GT(user, 0);
    EXPECT_EQ(std::string(first.internal->client_key), key_of(user));
    EXPECT_EQ(std::string(first.internal->media_server), "127.0.0.1");
    EXPECT_EQ(first.internal->impression_port, port_);
    EXPECT_EQ(cached("orvel.sdb"), published());
    EXPECT_EQ(orv_stop_session(&first), 0);
    EXPECT_EQ(first.internal, nullptr);

    ORVSESSION second = session_record();
    ASSERT_EQ(orv_start_session(&second), 0);
    EXPECT_EQ(second.internal->target_id, user);
    EXPECT_EQ(orv_stop_session(&second), 0);

    const server::Figures figures = store_->figures();
    EXPECT_EQ(figures.users, 1);
    EXPECT_EQ(figures.sessions, 2);
    EXPECT_EQ(figures.package_downloads, 1);
    EXPECT_EQ(figures.packages_not_modified, 1);
}

TEST_P(LibrarySessionTest, TheLibrarysUploadIsStoredOnceAndItsResendIsSkipped) {
    ORVSESSION session = session_record();
    ASSERT_EQ(orv_start_session(&session), 0);
    const auto user = static_cast<int32_t>(session.internal->target_id);
    std::vector<std::string> records;
    for (int i = 0; i < 60; ++i)
        records.push_back(record_line(std::to_string(user) + "-" + std::to_string(i)));
    // Signed with the key as the client recovered it.
    const std::string file =
        impression_file(user, records, session.internal->client_key, session.internal->session);
    ASSERT_GT(file.size(), 2048u);  // several chunks
    std::ofstream(cache_ / "impressions.txt", std::ios::binary) << file;
    const std::u16string path = (cache_ / "impressions.txt").u16string();
    const std::string target = "/impressions?user=" + std::to_string(user);
    for (const char* said : {"stored=60&duplicates=0&refused=0", "stored=0&duplicates=60&refused=0"}) {
        int32_t sent = 0, size = 0;
        net::UploadReply reply{};
        ASSERT_EQ(net::http_send_chunked_file(&session, "127.0.0.1", port_, target.c_str(), path.c_str(),
                                              &sent, &size, 10, &reply),
                  0);
        EXPECT_EQ(sent, static_cast<int32_t>(file.size()));
        EXPECT_EQ(std::string(reply.body, static_cast<size_t>(reply.body_length)), said);
    }
    EXPECT_TRUE(eventually([](const server::Figures& f) { return f.duplicates == 60; }));
    EXPECT_EQ(store_->figures().impressions.total, 60);
    EXPECT_EQ(orv_stop_session(&session), 0);
}

TEST_P(LibrarySessionTest, ASwitchedOffApplicationDisablesTheSession) {
    store_->put_application({kApp, "Development game", false, 1});
    ORVSESSION session = session_record();
    EXPECT_EQ(orv_start_session(&session), ORV_ERR_DISABLED);
    ASSERT_NE(session.internal, nullptr);
    EXPECT_EQ(session.internal->sdk_state, ORV_STATE_DISABLED);
    EXPECT_GT(session.internal->target_id, 0);
    EXPECT_EQ(orv_stop_session(&session), ORV_ERR_DISABLED);
    // A disabled record stays with the host, which drops it.
    if (session.internal->user_data != nullptr) sdk_free(&session, session.internal->user_data);
    sdk_free(&session, session.internal);
}

CORVANE_ON_BOTH_STORES(LibrarySessionTest);

}  // namespace
}  // namespace server_test
