// Two server processes on one PostgreSQL database behind nginx as the load balancer, and games
// of the real library with the packed reference client script against the balancer: every
// request of a session may reach either process, and the figures come out as from one server.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <thread>

#include <nlohmann/json.hpp>

#include "client_e2e/background_process.h"
#include "server_status.h"
#include "support/fresh_folder.h"
#include "support/loopback_listener.h"
#include "support/postgres_fixture.h"
#include "support/text_files.h"

namespace client_e2e {
namespace {

namespace fs = std::filesystem;
using test_support::read_text;
using test_support::write_text;

constexpr const char* kNginx = "/usr/sbin/nginx";
constexpr const char* kStreamModule = "/usr/lib/nginx/modules/ngx_stream_module.so";
constexpr int32_t kApplication = 317;
constexpr int kServers = 2;
constexpr std::chrono::seconds kStartPatience{20};

bool answers_status(uint16_t port) { return loopback_get(port, "/status.json").has_value(); }

bool wait_until_answering(uint16_t port) {
    const auto give_up = std::chrono::steady_clock::now() + kStartPatience;
    while (std::chrono::steady_clock::now() < give_up) {
        if (answers_status(port)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

class SharedStoreEndToEnd : public testing::Test {
protected:
    void SetUp() override {
        test_support::PostgresCluster& cluster = test_support::PostgresCluster::shared();
        if (!cluster.running()) {
            if (cluster.may_skip()) GTEST_SKIP() << cluster.not_running_reason();
            FAIL() << cluster.not_running_reason();
        }
        for (const char* program : {kNginx, kStreamModule}) {
            ASSERT_TRUE(fs::exists(program))
                << program << " is not installed (scripts/setup.sh installs it)";
        }
        root_ = test_support::fresh_folder("corvane-shared-");
        fs::create_directories(root_ / "Download");
        fs::copy_file(CORVANE_TEST_CLIENT_PACKAGE, root_ / "Download" / "orvel.sdb");
        uri_ = cluster.new_database();
        ASSERT_FALSE(uri_.empty());

        const std::string data = (root_ / "server-data").string();
        ASSERT_EQ(server_command({"init", data, "--store", uri_}), 0) << read_text(root_ / "command.txt");
        std::string bytes = "BIKshared";
        std::mt19937 bits(3);
        while (bytes.size() < 9000) bytes += static_cast<char>(bits());
        write_text(root_ / "shared.bik", bytes);
        const nlohmann::json catalog = {{"contents", {{{"name", "shared.bik"}, {"file", "shared.bik"}}}},
                                        {"campaigns",
                                         {{{"id", 1},
                                           {"name", "Example"},
                                           {"app", kApplication},
                                           {"content", "shared.bik"},
                                           {"end", 1}},
                                          {{"id", 10},
                                           {"name", "Shared"},
                                           {"app", kApplication},
                                           {"content", "shared.bik"},
                                           {"min_size", 1.5},
                                           {"min_time", 1000}}}}};
        write_text(root_ / "catalog.json", catalog.dump());
        ASSERT_EQ(server_command({"apply", data, (root_ / "catalog.json").string(), "--store", uri_}), 0)
            << read_text(root_ / "command.txt");

        balancer_port_ = test_support::unused_loopback_port();
        for (int i = 0; i < kServers; ++i) {
            const uint16_t port = test_support::unused_loopback_port();
            server_ports_.push_back(port);
            servers_.push_back(std::make_unique<BackgroundProcess>(
                std::vector<std::string>{CORVANE_TEST_SERVER_PROGRAM, "serve", data, "--store", uri_,
                                         "--listen", "127.0.0.1:" + std::to_string(port), "--announce",
                                         "127.0.0.1:" + std::to_string(balancer_port_)},
                root_ / ("server-" + std::to_string(i) + "-output.txt"),
                root_ / ("server-" + std::to_string(i) + "-log.txt")));
            ASSERT_TRUE(wait_until_answering(port))
                << read_text(root_ / ("server-" + std::to_string(i) + "-log.txt"));
        }
        start_balancer();
        ASSERT_TRUE(wait_until_answering(balancer_port_)) << read_text(root_ / "nginx" / "error.log");
    }

    void TearDown() override {
        balancer_.reset();
        servers_.clear();
        if (!uri_.empty()) test_support::PostgresCluster::shared().drop_database(uri_);
        // A failed run keeps its directory: the logs of the servers, nginx and the games.
        std::error_code ignored;
        if (HasFailure()) std::cerr << "kept " << root_.string() << "\n";
        if (!root_.empty() && !HasFailure()) fs::remove_all(root_, ignored);
    }

    int server_command(std::vector<std::string> arguments) const {
        arguments.insert(arguments.begin(), CORVANE_TEST_SERVER_PROGRAM);
        return run_to_end(arguments, root_ / "command.txt");
    }

    // nginx in the foreground, a child of the test, handing each connection to the next server in
    // turn: one session's handshake, decisions, content and upload are spread over both. It
    // balances connections, not requests: the library sends its upload in a chunk form of its
    // own (no line break after a chunk's bytes), which an HTTP proxy refuses as broken.
    void start_balancer() {
        const fs::path directory = root_ / "nginx";
        fs::create_directories(directory);
        std::ofstream config(directory / "nginx.conf");
        config << "load_module " << kStreamModule << ";\n"
               << "daemon off;\nmaster_process on;\nworker_processes 1;\n"
               << "pid " << (directory / "nginx.pid").string() << ";\n"
               << "error_log " << (directory / "error.log").string() << ";\n"
               << "events { worker_connections 64; }\n"
               << "stream {\n"
               << "    upstream servers {\n";
        for (const uint16_t port : server_ports_) config << "        server 127.0.0.1:" << port << ";\n";
        config << "    }\n"
               << "    server {\n"
               << "        listen 127.0.0.1:" << balancer_port_ << ";\n"
               << "        proxy_pass servers;\n"
               << "    }\n"
               << "}\n";
        config.close();
        balancer_ = std::make_unique<BackgroundProcess>(
            std::vector<std::string>{kNginx, "-p", directory.string(), "-e",
                                     (directory / "error.log").string(), "-c",
                                     (directory / "nginx.conf").string()},
            directory / "output.txt", directory / "errors.txt");
    }

    // One session of the timeline host through the balancer; its output.
    std::string play(const std::string& timeline, int cells) {
        const fs::path file = root_ / ("timeline-" + std::to_string(++runs_) + ".txt");
        write_text(file, timeline);
        const fs::path output = root_ / ("game-" + std::to_string(runs_) + ".txt");
        const int result = run_to_end({CORVANE_TEST_TIMELINE_HOST, std::to_string(balancer_port_),
                                       (root_ / "Download").string(), std::to_string(cells), file.string()},
                                      output);
        EXPECT_EQ(result, 0) << read_text(output);
        return read_text(output);
    }

    // The figures of the status view; its "server" part is the answering process's own (its
    // address, its start), which two processes never share.
    nlohmann::json status(uint16_t port) const {
        const auto body = loopback_get(port, "/status.json");
        if (!body) return nlohmann::json();
        nlohmann::json figures = nlohmann::json::parse(*body);
        figures.erase("server");
        return figures;
    }

    fs::path root_;
    std::string uri_;
    uint16_t balancer_port_ = 0;
    std::vector<uint16_t> server_ports_;
    std::vector<std::unique_ptr<BackgroundProcess>> servers_;
    std::unique_ptr<BackgroundProcess> balancer_;
    int runs_ = 0;
};

TEST_F(SharedStoreEndToEnd, SessionsSpreadOverTwoServersCountAsOnOneServer) {
    // Three cells: one viewable view, one too short, one too small.
    const std::string first = play("view 1 0 1500 0.1 0\nview 2 0 500 0.1 0\nview 3 0 2000 0.01 0\n", 3);
    EXPECT_NE(first.find("cell 1 shared.bik 9000"), std::string::npos) << first;
    // The next sessions send what the first left behind (if anything) and a view of their own,
    // always as the user the first handshake made, whichever server answers.
    play("view 1 0 1500 0.1 0\n", 3);
    play("", 3);

    const nlohmann::json figures = status(server_ports_[0]);
    EXPECT_EQ(figures["users"], 1) << figures.dump(1);
    EXPECT_EQ(figures["sessions"], 3);
    EXPECT_EQ(figures["impressions"]["total"], 3);
    EXPECT_EQ(figures["impressions"]["viewable"], 2);
    EXPECT_EQ(figures["impressions"]["rejected_uploads"], 0);
    for (size_t i = 1; i < server_ports_.size(); ++i) EXPECT_EQ(status(server_ports_[i]), figures);
    EXPECT_EQ(status(balancer_port_), figures);
    // Either server sends the library back to the balancer for everything after the handshake.
    for (const uint16_t port : server_ports_) {
        const auto answer = loopback_get(port, "/?MessageId=100&Platform=1&ApplicationId=317&UserId=1");
        ASSERT_TRUE(answer.has_value());
        EXPECT_NE(answer->find("ContentPort=" + std::to_string(balancer_port_) + "&"), std::string::npos)
            << *answer;
        EXPECT_NE(answer->find("ImpressionPort=" + std::to_string(balancer_port_) + "&"), std::string::npos)
            << *answer;
    }
    // Both servers took part in the games.
    for (int i = 0; i < kServers; ++i) {
        EXPECT_NE(read_text(root_ / ("server-" + std::to_string(i) + "-log.txt")).find("GET /decision?"),
                  std::string::npos)
            << "server " << i;
    }
}

}  // namespace
}  // namespace client_e2e
