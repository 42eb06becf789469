#include "server_fixture.h"

#include <random>
#include <sstream>

#include "catalog.h"
#include "file_text.h"
#include "cli.h"
#include "hmac_md5.h"
#include "store_location.h"
#include "support/postgres_fixture.h"

namespace server_test {
namespace {

// The session of each user's handshake, which that user's impression files name: the server
// stores only records of sessions it started.
std::map<int32_t, std::string>& handshake_sessions() {
    static std::map<int32_t, std::string> sessions;
    return sessions;
}

}  // namespace

std::string store_kind_name(const testing::TestParamInfo<StoreKind>& kind) {
    return kind.param == StoreKind::Sqlite ? "Sqlite" : "Postgres";
}

ServerTest::ServerTest() {
    handshake_sessions().clear();
    std::random_device random;
    root_ = std::filesystem::temp_directory_path() /
            ("corvane-server-" + std::to_string(random()) + std::to_string(random()));
    directory_.root = root_;
    if (GetParam() == StoreKind::Postgres) {
        test_support::PostgresCluster& cluster = test_support::PostgresCluster::shared();
        store_uri_ = cluster.new_database();
        if (store_uri_.empty()) {
            no_store_ = cluster.running() ? "cannot make a database" : cluster.not_running_reason();
            return;
        }
    }
    std::vector<std::string> init = {"init", root_.string()};
    for (const std::string& word : store_arguments()) init.push_back(word);
    std::ostringstream out, err;
    const int code = server::server_main(init, out, err);
    EXPECT_EQ(code, 0) << err.str();
    std::string error;
    const auto location = server::parse_store_location(store_uri_.empty() ? "sqlite:" : store_uri_, &error);
    store_ = server::open_store(*location, directory_);
    pack::SigningKey key;
    EXPECT_TRUE(server::read_server_key(directory_, &key, &error)) << error;
    context_ = std::make_unique<server::ServerContext>(*store_, directory_, key);
    context_->set_clock([this] { return now_.load(); });
    context_->seed_random(12345);
}

ServerTest::~ServerTest() {
    context_.reset();
    store_.reset();
    if (!store_uri_.empty()) test_support::PostgresCluster::shared().drop_database(store_uri_);
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

void ServerTest::SetUp() {
    if (!no_store_.empty()) {
        if (test_support::PostgresCluster::shared().may_skip()) GTEST_SKIP() << no_store_;
        FAIL() << no_store_;
    }
}

std::vector<std::string> ServerTest::store_arguments() const {
    if (store_uri_.empty()) return {};
    return {"--store", store_uri_};
}

server::Reply ServerTest::get(const std::string& target, const std::string& if_modified_since,
                              const std::string& range) {
    server::Reply reply = server::handle_request({"GET", target, if_modified_since, range, {}}, *context_);
    // What the connection sends of a file, as the client gets it.
    if (!reply.file.empty()) {
        reply.body =
            server::read_file_text(reply.file)
                .value_or("")
                .substr(static_cast<size_t>(reply.file_offset), static_cast<size_t>(reply.file_length));
    }
    return reply;
}

server::Reply ServerTest::post(const std::string& target, const std::string& body) {
    return server::handle_request({"POST", target, {}, {}, body}, *context_);
}

int32_t ServerTest::new_user(int32_t app) {
    const server::Reply reply =
        get("/?MessageId=100&Platform=1&ApplicationId=" + std::to_string(app) + "&UserId=0");
    EXPECT_EQ(reply.status, 200) << reply.body;
    auto pairs = pairs_of(reply.body);
    const int32_t user = std::stoi(pairs["UserId"]);
    handshake_sessions()[user] = pairs["SessionID"];
    return user;
}

std::string ServerTest::key_of(int32_t user) { return store_->user_key(user).value_or(""); }

std::map<std::string, std::string> pairs_of(const std::string& body) {
    std::map<std::string, std::string> pairs;
    std::istringstream in(body);
    std::string pair;
    while (std::getline(in, pair, '&')) {
        const size_t equals = pair.find('=');
        pairs[pair.substr(0, equals)] = equals == std::string::npos ? "" : pair.substr(equals + 1);
    }
    return pairs;
}

std::string record_line(const std::string& id, int32_t campaign, int32_t cell, bool viewable) {
    return "id=" + id + "&campaign=" + std::to_string(campaign) +
           "&content=example.bik&cell=" + std::to_string(cell) + "&served=" + std::to_string(kNow) +
           "&viewable=" + (viewable ? "1" : "0") + "&in_view_ms=1500";
}

std::string session_of(int32_t user) {
    const auto started = handshake_sessions().find(user);
    return started != handshake_sessions().end() ? started->second : "s1";
}

std::string impression_file(int32_t user, const std::vector<std::string>& records, const std::string& key,
                            const std::string& session, int32_t app) {
    const std::string named = !session.empty() ? session : session_of(user);
    std::string text =
        "v=1&user=" + std::to_string(user) + "&session=" + named + "&app=" + std::to_string(app) + "\n";
    for (const std::string& record : records) text += record + "\n";
    return text + "hmac=" + server::hmac_md5_hex(key, text) + "\n";
}

}  // namespace server_test
