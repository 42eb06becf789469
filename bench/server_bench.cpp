// The development server under 16 concurrent clients, each opening a fresh connection per request
// as the library does: handshakes per second, and impression records taken per second from signed
// uploads, on the SQLite store and on the PostgreSQL one (a throw-away cluster of the tests, which
// does not wait for the disk). The anchor is nginx on the same machine serving a static file of
// the same size to the same clients, what an HTTP server here can do at all.
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "anchor_ratio.h"
#include "catalog.h"
#include "cli.h"
#include "endpoints.h"
#include "hmac_md5.h"
#include "http_server.h"
#include "platform/socket.h"
#include "store_location.h"
#include "support/nginx_fixture.h"
#include "support/postgres_fixture.h"

namespace {

constexpr int kClients = 16;
constexpr int kRequestsPerClient = 20;
constexpr int kRecordsPerUpload = 20;

// One request on a fresh connection, read until the server closes; the bytes received.
size_t round_trip(uint16_t port, const std::string& request) {
    const platform::SocketHandle socket = platform::socket_open_tcp();
    size_t total = 0;
    if (platform::socket_connect(socket, {platform::kLoopbackHost, port}) == platform::ConnectStart::kConnected &&
        platform::socket_send_all(socket, request)) {
        char piece[4096];
        for (int received; (received = platform::socket_recv(socket, piece, sizeof piece)) > 0;) {
            total += static_cast<size_t>(received);
        }
    }
    platform::socket_close(socket);
    return total;
}

// Runs the clients to their end; false when a reply did not come.
bool run_clients(const std::function<std::string(int client, int request)>& request_of, uint16_t port) {
    std::vector<std::thread> clients;
    std::atomic<bool> failed{false};
    for (int client = 0; client < kClients; ++client) {
        clients.emplace_back([&, client] {
            for (int request = 0; request < kRequestsPerClient; ++request) {
                if (round_trip(port, request_of(client, request)) == 0) failed = true;
            }
        });
    }
    for (std::thread& client : clients) client.join();
    return !failed;
}

class BenchServer {
public:
    explicit BenchServer(bool postgres) {
        platform::socket_startup();
        std::random_device random;
        root_ = std::filesystem::temp_directory_path() / ("corvane-server-bench-" + std::to_string(random()));
        std::string store = "sqlite:";
        if (postgres) {
            test_support::PostgresCluster& cluster = test_support::PostgresCluster::shared();
            store = cluster.new_database();
            if (store.empty()) {
                reason_ = cluster.running() ? "cannot make a database" : cluster.not_running_reason();
                return;
            }
        }
        std::ostringstream out, err;
        if (server::server_main({"init", root_.string(), "--store", store}, out, err) != 0) {
            reason_ = "init failed: " + err.str();
            return;
        }
        std::string error;
        store_ = server::open_store(*server::parse_store_location(store, &error), server::DataDirectory{root_});
        pack::SigningKey key;
        server::read_server_key(server::DataDirectory{root_}, &key, &error);
        context_ = std::make_unique<server::ServerContext>(*store_, server::DataDirectory{root_}, key);
        http_ = std::make_unique<server::HttpServer>(*context_, server::ServerLimits{}, server::LogLevel::Silent, log_);
        if (!http_->listen("127.0.0.1", 0, &error)) {
            reason_ = error;
            return;
        }
        http_->start(server::kDefaultServeThreads);
        for (int client = 0; client < kClients; ++client) {
            const server::Reply reply =
                server::handle_request({"GET", "/?MessageId=100&ApplicationId=317", {}, {}, {}}, *context_);
            const size_t at = reply.body.find("UserId=") + 7;
            const int32_t user = std::stoi(reply.body.substr(at));
            users_.push_back({user, store_->user_key(user).value_or("")});
        }
        running_ = true;
    }
    ~BenchServer() {
        http_.reset();
        context_.reset();
        store_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

    bool running() const { return running_; }
    const std::string& reason() const { return reason_; }
    uint16_t port() const { return http_->port(); }

    std::string handshake_request() const {
        return "GET /?MessageId=100&Platform=1&ApplicationId=317&UserId=" + std::to_string(users_[0].first) +
               "&Level=0&script_ver=1&SDKVersion=2201 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    }
    std::string handshake_answer() const {
        return server::handle_request({"GET", "/?MessageId=100&ApplicationId=317&UserId=1", {}, {}, {}}, *context_)
            .body;
    }

    // A signed upload of fresh records for the client, in the library's chunk form.
    std::string upload_request(int client) {
        const auto& [user, key] = users_[static_cast<size_t>(client)];
        std::string file = "v=1&user=" + std::to_string(user) + "&session=bench&app=317\n";
        const uint64_t batch = next_batch_++;
        for (int i = 0; i < kRecordsPerUpload; ++i) {
            file += "id=" + std::to_string(user) + "-" + std::to_string(batch) + "-" + std::to_string(i) +
                    "&campaign=1&content=example.bik&cell=7&served=1798113600&viewable=1&in_view_ms=1500\n";
        }
        file += "hmac=" + server::hmac_md5_hex(key, file) + "\n";
        std::string request = "POST /impressions?user=" + std::to_string(user) +
                              " HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n";
        for (size_t at = 0; at < file.size(); at += 1024) {
            const std::string part = file.substr(at, 1024);
            char size[16];
            std::snprintf(size, sizeof size, "%zx;\r\n", part.size());
            request += size + part;
        }
        return request + "0;\r\n\r\n";
    }
    int64_t stored() { return store_->figures().impressions.total; }

private:
    std::filesystem::path root_;
    std::ostringstream log_;
    std::unique_ptr<server::Store> store_;
    std::unique_ptr<server::ServerContext> context_;
    std::unique_ptr<server::HttpServer> http_;
    std::vector<std::pair<int32_t, std::string>> users_;
    std::atomic<uint64_t> next_batch_{0};
    bool running_ = false;
    std::string reason_;
};

BenchServer& bench_server() {
    static BenchServer instance(false);
    return instance;
}

BenchServer& postgres_bench_server() {
    static BenchServer instance(true);
    return instance;
}

const test_support::NginxServer& nginx() {
    static const std::unique_ptr<test_support::NginxServer> instance = [] {
        auto made = std::make_unique<test_support::NginxServer>();
        if (made->running() && bench_server().running()) {
            made->put_file("handshake.txt", bench_server().handshake_answer());
            made->put_file("upload.txt", bench_server().upload_request(0));
        }
        return made;
    }();
    return *instance;
}

bool skip_without_servers(BenchServer& server, benchmark::State& state) {
    if (!server.running()) {
        state.SkipWithError(server.reason().c_str());
        return true;
    }
    if (!nginx().running()) {
        state.SkipWithError(nginx().not_running_reason().c_str());
        return true;
    }
    return false;
}

void handshakes_16_clients_on(BenchServer& server, benchmark::State& state) {
    if (skip_without_servers(server, state)) return;
    const std::string request = server.handshake_request();
    for (auto _ : state) {
        if (!run_clients([&](int, int) { return request; }, server.port())) state.SkipWithError("no reply");
    }
    state.SetItemsProcessed(state.iterations() * kClients * kRequestsPerClient);
}

void impression_records_16_clients_on(BenchServer& server, benchmark::State& state) {
    if (skip_without_servers(server, state)) return;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::string> uploads;
        for (int i = 0; i < kClients * kRequestsPerClient; ++i) uploads.push_back(server.upload_request(i % kClients));
        const int64_t before = server.stored();
        state.ResumeTiming();
        if (!run_clients([&](int client, int request) { return uploads[static_cast<size_t>(request * kClients + client)]; },
                         server.port())) {
            state.SkipWithError("no reply");
        }
        state.PauseTiming();
        if (server.stored() - before != kClients * kRequestsPerClient * kRecordsPerUpload) {
            state.SkipWithError("not every record was stored");
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kClients * kRequestsPerClient * kRecordsPerUpload);
}

void handshakes_16_clients(benchmark::State& state) { handshakes_16_clients_on(bench_server(), state); }
void handshakes_16_clients_postgres(benchmark::State& state) {
    handshakes_16_clients_on(postgres_bench_server(), state);
}
void impression_records_16_clients(benchmark::State& state) {
    impression_records_16_clients_on(bench_server(), state);
}
void impression_records_16_clients_postgres(benchmark::State& state) {
    impression_records_16_clients_on(postgres_bench_server(), state);
}

void nginx_handshake_sized_16_clients(benchmark::State& state) {
    if (skip_without_servers(bench_server(), state)) return;
    const std::string request = "GET /handshake.txt HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    for (auto _ : state) {
        if (!run_clients([&](int, int) { return request; }, nginx().port())) state.SkipWithError("no reply");
    }
    state.SetItemsProcessed(state.iterations() * kClients * kRequestsPerClient);
}

void nginx_upload_sized_16_clients(benchmark::State& state) {
    if (skip_without_servers(bench_server(), state)) return;
    const std::string request = "GET /upload.txt HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    for (auto _ : state) {
        if (!run_clients([&](int, int) { return request; }, nginx().port())) state.SkipWithError("no reply");
    }
    state.SetItemsProcessed(state.iterations() * kClients * kRequestsPerClient * kRecordsPerUpload);
}

}  // namespace

// Real time: the work is on the server's and the clients' threads.
BENCHMARK(handshakes_16_clients)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(nginx_handshake_sized_16_clients)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(handshakes_16_clients_postgres)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(impression_records_16_clients)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(impression_records_16_clients_postgres)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(nginx_upload_sized_16_clients)->Unit(benchmark::kMillisecond)->UseRealTime();
CORVANE_COMPARE_TO_ANCHOR(handshakes_16_clients, nginx_handshake_sized_16_clients);
CORVANE_COMPARE_TO_ANCHOR(handshakes_16_clients_postgres, nginx_handshake_sized_16_clients);
CORVANE_COMPARE_TO_ANCHOR(impression_records_16_clients, nginx_upload_sized_16_clients);
CORVANE_COMPARE_TO_ANCHOR(impression_records_16_clients_postgres, nginx_upload_sized_16_clients);
