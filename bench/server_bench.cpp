// The development server under 16 concurrent clients, each opening a fresh connection per request
// as the library does: handshakes of known users, decisions and content (12 KiB and 1 MiB) per
// second against nginx on the same machine serving a static file of the same size to the same
// clients, with as many workers as the server has serving threads (what an HTTP server here can do
// at all on the same cores); impression records taken per second from signed uploads against the
// store's own insert rate of the same rows, one transaction per upload, by a bare program at the
// same durability; and four corvane-server processes on one PostgreSQL database (a throw-away
// cluster of the tests, which does not wait for the disk) against one. Any reply but the expected
// one fails the run.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "anchor_ratio.h"
#include "catalog.h"
#include "client_e2e/background_process.h"
#include "cli.h"
#include "endpoints.h"
#include "file_text.h"
#include "hmac_md5.h"
#include "http_server.h"
#include "platform/socket.h"
#include "postgres_connection.h"
#include "server_data.h"
#include "sqlite_database.h"
#include "support/loopback_listener.h"
#include "support/nginx_fixture.h"

namespace {

constexpr int kClients = 16;
constexpr int kRequestsPerClient = 20;
constexpr int kRecordsPerUpload = 20;
// Contents of the two sizes a campaign is likely to show: the example init makes, and a large one.
constexpr const char* kSmallContent = "example.bik";
constexpr const char* kLargeContent = "large.bik";
constexpr size_t kLargeContentBytes = 1 << 20;
constexpr int64_t kLargeContentAdded = 1798113600;  // Thu 24 Dec 2026 12:00 UTC

// The body's length that the reply's header gives; nothing when it gives none.
std::optional<size_t> content_length(const std::string& header) {
    constexpr std::string_view kField = "\r\ncontent-length:";
    std::string lower = header;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const size_t at = lower.find(kField);
    if (at == std::string::npos) return std::nullopt;
    return std::strtoull(header.c_str() + at + kField.size(), nullptr, 10);
}

// One request on a fresh connection, read until the server closes; true when the reply is a 200
// whose bytes hold the text expected (of a body: what only a right answer holds) and whose body
// is as long as its header says (a reply cut short is no answer).
bool round_trip(uint16_t port, const std::string& request, const std::string& expected) {
    const platform::SocketHandle socket = platform::socket_open_tcp();
    std::string reply;
    size_t received_bytes = 0;
    if (platform::socket_connect(socket, {platform::kLoopbackHost, port}) ==
            platform::ConnectStart::kConnected &&
        platform::socket_send_all(socket, request)) {
        char piece[16384];
        for (int received; (received = platform::socket_recv(socket, piece, sizeof piece)) > 0;) {
            // The start is what is checked; the rest of a large body is only counted.
            if (reply.size() < 4096) reply.append(piece, static_cast<size_t>(received));
            received_bytes += static_cast<size_t>(received);
        }
    }
    platform::socket_close(socket);
    const size_t header_end = reply.find("\r\n\r\n");
    if (header_end == std::string::npos) return false;
    const auto length = content_length(reply.substr(0, header_end));
    return reply.rfind("HTTP/1.1 200 ", 0) == 0 && reply.find(expected) != std::string::npos &&
           (!length || received_bytes == header_end + 4 + *length);
}

// Runs the clients to their end, client c sending to ports[c % ports.size()]; false when a reply
// was not the expected one.
bool run_clients(const std::function<std::string(int client, int request)>& request_of,
                 const std::vector<uint16_t>& ports, const std::string& expected) {
    std::vector<std::thread> clients;
    std::atomic<bool> failed{false};
    for (int client = 0; client < kClients; ++client) {
        clients.emplace_back([&, client] {
            const uint16_t port = ports[static_cast<size_t>(client) % ports.size()];
            for (int request = 0; request < kRequestsPerClient; ++request) {
                if (!round_trip(port, request_of(client, request), expected)) failed = true;
            }
        });
    }
    for (std::thread& client : clients) client.join();
    return !failed;
}

// A request to the port for a path, as the library sends it (the connection closes after it).
std::string get_request(const std::string& target) {
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
}

// The pairs of an answer such as the handshake's: name=value&name=value.
std::string pair_value(const std::string& body, const std::string& name) {
    const size_t at = body.find(name + "=");
    if (at == std::string::npos) return {};
    const size_t start = at + name.size() + 1;
    return body.substr(start, body.find('&', start) - start);
}

// A user of the bench with the session its handshake started.
struct BenchUser {
    int32_t id = 0;
    std::string key;
    std::string session;
};

// The records of one upload, the same for the server and for the bare inserts.
std::vector<std::string> upload_record_ids(int32_t user, uint64_t batch) {
    std::vector<std::string> ids;
    for (int i = 0; i < kRecordsPerUpload; ++i) {
        ids.push_back(std::to_string(user) + "-" + std::to_string(batch) + "-" + std::to_string(i));
    }
    return ids;
}
constexpr const char* kRecordFields =
    "&campaign=1&content=example.bik&cell=7&served=1798113600&viewable=1&in_view_ms=1500";

// The HTTP server on the bench's data, in this process.
class BenchServer {
public:
    explicit BenchServer(bool postgres) : data_(postgres) {
        platform::socket_startup();
        if (!data_.made()) {
            reason_ = data_.reason();
            return;
        }
        std::string error;
        pack::SigningKey key;
        server::read_server_key(data_.directory(), &key, &error);
        store_ = data_.open();
        context_ = std::make_unique<server::ServerContext>(*store_, data_.directory(), key);
        http_ = std::make_unique<server::HttpServer>(*context_, server::ServerLimits{},
                                                     server::LogLevel::Silent, log_);
        if (!http_->listen("127.0.0.1", 0, &error)) {
            reason_ = error;
            return;
        }
        if (!add_large_content(&error)) {
            reason_ = error;
            return;
        }
        http_->start(server::kDefaultServeThreads);
        ports_.push_back(http_->port());
        server::ServerContext& context = *context_;
        for (int client = 0; client < kClients; ++client) {
            const server::Reply reply =
                server::handle_request({"GET", "/?MessageId=100&ApplicationId=317", {}, {}, {}}, context);
            const int32_t user = std::stoi(pair_value(reply.body, "UserId"));
            users_.push_back(
                {user, store().user_key(user).value_or(""), pair_value(reply.body, "SessionID")});
        }
        running_ = true;
    }
    ~BenchServer() { http_.reset(); }

    bool running() const { return running_; }
    const std::string& reason() const { return reason_; }
    const std::vector<uint16_t>& ports() const { return ports_; }
    const bench::ServerData& data() const { return data_; }
    server::Store& store() { return *store_; }
    server::ServerContext& context() { return *context_; }
    const BenchUser& user(int client) const { return users_[static_cast<size_t>(client)]; }

    std::string handshake_target(int client) const {
        return "/?MessageId=100&Platform=1&ApplicationId=317&UserId=" + std::to_string(user(client).id) +
               "&Level=0&script_ver=1&SDKVersion=2201";
    }
    std::string decision_target(int client) const {
        return "/decision?app=317&user=" + std::to_string(user(client).id) +
               "&session=" + user(client).session + "&cell=7";
    }
    // What the server answers to the target, for nginx to serve the same bytes.
    std::string answer(const std::string& target) {
        const server::Reply reply = server::handle_request({"GET", target, {}, {}, {}}, context());
        if (reply.file.empty()) return reply.body;
        return server::read_file_text(reply.file).value_or("");
    }

    // A signed upload of fresh records for the client, in the library's chunk form.
    std::string upload_request(int client) {
        const BenchUser& sender = user(client);
        std::string file =
            "v=1&user=" + std::to_string(sender.id) + "&session=" + sender.session + "&app=317\n";
        for (const std::string& id : upload_record_ids(sender.id, next_batch_++)) {
            file += "id=" + id + kRecordFields + "\n";
        }
        file += "hmac=" + server::hmac_md5_hex(sender.key, file) + "\n";
        std::string request = "POST /impressions?user=" + std::to_string(sender.id) +
                              " HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n";
        for (size_t at = 0; at < file.size(); at += 1024) {
            const std::string part = file.substr(at, 1024);
            char size[16];
            std::snprintf(size, sizeof size, "%zx;\r\n", part.size());
            request += size + part;
        }
        return request + "0;\r\n\r\n";
    }
    int64_t stored() { return store().figures().impressions.total; }

private:
    // Bytes no transport could shrink, so that the large content costs what its size says.
    bool add_large_content(std::string* error) {
        std::string bytes(kLargeContentBytes, '\0');
        uint32_t state = 2463534242u;
        for (char& byte : bytes) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            byte = static_cast<char>(state);
        }
        const std::filesystem::path file =
            data_.directory().root / (std::string(kLargeContent) + ".new-content");
        return server::replace_file(file, bytes) &&
               server::add_content(data_.directory(), store(), file, kLargeContent, kLargeContentAdded,
                                   error);
    }

    bench::ServerData data_;
    std::ostringstream log_;
    std::unique_ptr<server::Store> store_;
    std::unique_ptr<server::ServerContext> context_;
    std::unique_ptr<server::HttpServer> http_;
    std::vector<uint16_t> ports_;
    std::vector<BenchUser> users_;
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

// corvane-server serve processes on the PostgreSQL bench server's data, each on a port of its own
// and given one serving thread, so that what four do against one says whether processes add up on
// one database, not how many cores of the machine were idle.
class ServeProcesses {
public:
    ServeProcesses(BenchServer& server, int processes) {
        if (!server.running()) {
            reason_ = server.reason();
            return;
        }
        const std::filesystem::path logs = server.data().directory().root;
        for (int i = 0; i < processes; ++i) {
            const uint16_t port = test_support::unused_loopback_port();
            const std::string name = "serve-" + std::to_string(processes) + "-" + std::to_string(i);
            processes_.push_back(std::make_unique<client_e2e::BackgroundProcess>(
                std::vector<std::string>{CORVANE_BENCH_SERVER_PROGRAM, "serve", logs.string(), "--store",
                                         server.data().location(), "--listen",
                                         "127.0.0.1:" + std::to_string(port), "--threads", "1", "--quiet"},
                logs / (name + ".out"), logs / (name + ".err")));
            ports_.push_back(port);
        }
        const std::string handshake = get_request(server.handshake_target(0));
        for (uint16_t port : ports_) {
            if (!answers_within(port, handshake, std::chrono::seconds(30))) {
                reason_ = "a corvane-server process did not answer on port " + std::to_string(port);
                return;
            }
        }
        running_ = true;
    }

    bool running() const { return running_; }
    const std::string& reason() const { return reason_; }
    const std::vector<uint16_t>& ports() const { return ports_; }

private:
    static bool answers_within(uint16_t port, const std::string& request, std::chrono::seconds patience) {
        const auto give_up = std::chrono::steady_clock::now() + patience;
        while (!round_trip(port, request, "UserId=")) {
            if (std::chrono::steady_clock::now() > give_up) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }

    std::vector<std::unique_ptr<client_e2e::BackgroundProcess>> processes_;
    std::vector<uint16_t> ports_;
    bool running_ = false;
    std::string reason_;
};

ServeProcesses& serve_processes(int processes) {
    static ServeProcesses one(postgres_bench_server(), 1);
    static ServeProcesses four(postgres_bench_server(), 4);
    return processes == 1 ? one : four;
}

const test_support::NginxServer& nginx() {
    static const std::unique_ptr<test_support::NginxServer> instance = [] {
        auto made = std::make_unique<test_support::NginxServer>(server::kDefaultServeThreads);
        if (made->running() && bench_server().running()) {
            BenchServer& server = bench_server();
            made->put_file("handshake.txt", server.answer(server.handshake_target(0)));
            made->put_file("decision.txt", server.answer(server.decision_target(0)));
            for (const char* content : {kSmallContent, kLargeContent}) {
                made->put_file(content, server.answer(std::string("/content/") + content));
            }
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

// Requests per client from request_of, each answered by a 200 holding expected.
void requests_16_clients(benchmark::State& state, const std::vector<uint16_t>& ports,
                         const std::function<std::string(int client)>& request_of,
                         const std::string& expected) {
    std::vector<std::string> requests;
    for (int client = 0; client < kClients; ++client) requests.push_back(request_of(client));
    for (auto _ : state) {
        if (!run_clients([&](int client, int) { return requests[static_cast<size_t>(client)]; }, ports,
                         expected)) {
            state.SkipWithError("a reply was not the expected one");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kClients * kRequestsPerClient);
}

void handshakes_16_clients_on(BenchServer& server, benchmark::State& state) {
    if (skip_without_servers(server, state)) return;
    requests_16_clients(
        state, server.ports(), [&](int client) { return get_request(server.handshake_target(client)); },
        "UserId=");
}

void impression_records_16_clients_on(BenchServer& server, benchmark::State& state) {
    if (skip_without_servers(server, state)) return;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::string> uploads;
        for (int i = 0; i < kClients * kRequestsPerClient; ++i)
            uploads.push_back(server.upload_request(i % kClients));
        const int64_t before = server.stored();
        state.ResumeTiming();
        if (!run_clients(
                [&](int client, int request) {
                    return uploads[static_cast<size_t>(request * kClients + client)];
                },
                server.ports(), "stored=" + std::to_string(kRecordsPerUpload) + "&")) {
            state.SkipWithError("an upload was not stored whole");
            return;
        }
        state.PauseTiming();
        if (server.stored() - before != kClients * kRequestsPerClient * kRecordsPerUpload) {
            state.SkipWithError("not every record was stored");
            return;
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kClients * kRequestsPerClient * kRecordsPerUpload);
}

// The same rows as the uploads' straight into the store's table, one transaction per upload and
// waiting for the disk as the server's upload commit does, by one writer on SQLite (which takes
// one at a time) and by one connection per client on PostgreSQL.
class BareInserts {
public:
    explicit BareInserts(bool postgres) : data_(postgres) {}
    bool made() const { return data_.made(); }
    const std::string& reason() const { return data_.reason(); }

    void insert_uploads(int uploads) {
        if (data_.postgres()) {
            std::vector<std::thread> writers;
            for (int client = 0; client < kClients; ++client) {
                writers.emplace_back([&, client] {
                    server::PgConnection connection(data_.location());
                    for (int upload = client; upload < uploads; upload += kClients)
                        insert_postgres(connection);
                });
            }
            for (std::thread& writer : writers) writer.join();
            return;
        }
        if (!sqlite_) {
            sqlite_ = std::make_unique<server::SqliteDatabase>(data_.directory().database());
            sqlite_->execute("PRAGMA journal_mode=WAL");
            sqlite_->execute("PRAGMA synchronous=FULL");
        }
        for (int upload = 0; upload < uploads; ++upload) insert_sqlite();
    }

private:
    void insert_sqlite() {
        server::SqliteTransaction transaction(*sqlite_);
        server::SqliteStatement insert(
            *sqlite_,
            "INSERT INTO impressions(user, id, session, app, campaign, content, cell, "
            "served, viewable, in_view_ms) VALUES(1, ?, 's', 317, 1, 'example.bik', 7, "
            "1798113600, 1, 1500)");
        for (const std::string& id : upload_record_ids(1, next_batch_++)) {
            insert.reset();
            insert.bind(1, id).run();
        }
        transaction.commit();
    }
    void insert_postgres(server::PgConnection& connection) {
        std::string sql =
            "INSERT INTO impressions(user_id, id, session, app, campaign, content, cell, served, viewable, "
            "in_view_ms) VALUES";
        server::PgParameters ids;
        int index = 0;
        for (const std::string& id : upload_record_ids(1, next_batch_++)) {
            sql += std::string(index == 0 ? " " : ", ");
            sql += "(1, $" + std::to_string(++index) +
                   ", 's', 317, 1, 'example.bik', 7, 1798113600, true, 1500)";
            ids.add(id);
        }
        connection.run(sql, ids);
    }

    bench::ServerData data_;
    std::unique_ptr<server::SqliteDatabase> sqlite_;
    std::atomic<uint64_t> next_batch_{0};
};

void bare_inserts_on(bool postgres, benchmark::State& state) {
    static BareInserts sqlite(false), postgresql(true);
    BareInserts& inserts = postgres ? postgresql : sqlite;
    if (!inserts.made()) {
        state.SkipWithError(inserts.reason().c_str());
        return;
    }
    for (auto _ : state) inserts.insert_uploads(kClients * kRequestsPerClient);
    state.SetItemsProcessed(state.iterations() * kClients * kRequestsPerClient * kRecordsPerUpload);
}

void handshakes_16_clients(benchmark::State& state) { handshakes_16_clients_on(bench_server(), state); }
void handshakes_16_clients_postgres(benchmark::State& state) {
    handshakes_16_clients_on(postgres_bench_server(), state);
}
void handshakes_16_clients_on_processes(int processes, benchmark::State& state) {
    BenchServer& server = postgres_bench_server();
    ServeProcesses& serving = serve_processes(processes);
    if (!serving.running()) {
        state.SkipWithError(serving.reason().c_str());
        return;
    }
    requests_16_clients(
        state, serving.ports(), [&](int client) { return get_request(server.handshake_target(client)); },
        "UserId=");
}
void handshakes_16_clients_postgres_1_process(benchmark::State& state) {
    handshakes_16_clients_on_processes(1, state);
}
void handshakes_16_clients_postgres_4_processes(benchmark::State& state) {
    handshakes_16_clients_on_processes(4, state);
}
void decisions_16_clients(benchmark::State& state) {
    BenchServer& server = bench_server();
    if (skip_without_servers(server, state)) return;
    requests_16_clients(
        state, server.ports(), [&](int client) { return get_request(server.decision_target(client)); },
        "<decision");
}
// The start of the content's bytes: what only the content itself answers.
std::string content_start(const std::string& name) {
    return bench_server().answer("/content/" + name).substr(0, 64);
}
void content_16_clients_of(const std::string& name, benchmark::State& state) {
    BenchServer& server = bench_server();
    if (skip_without_servers(server, state)) return;
    requests_16_clients(
        state, server.ports(), [&](int) { return get_request("/content/" + name); }, content_start(name));
}
void content_16_clients(benchmark::State& state) { content_16_clients_of(kSmallContent, state); }
void content_1mib_16_clients(benchmark::State& state) { content_16_clients_of(kLargeContent, state); }
void impression_records_16_clients(benchmark::State& state) {
    impression_records_16_clients_on(bench_server(), state);
}
void impression_records_16_clients_postgres(benchmark::State& state) {
    impression_records_16_clients_on(postgres_bench_server(), state);
}
void bare_inserts_sqlite(benchmark::State& state) { bare_inserts_on(false, state); }
void bare_inserts_postgres(benchmark::State& state) { bare_inserts_on(true, state); }

void nginx_file_16_clients(benchmark::State& state, const std::string& file, const std::string& expected) {
    if (skip_without_servers(bench_server(), state)) return;
    requests_16_clients(
        state, {nginx().port()}, [&](int) { return get_request("/" + file); }, expected);
}
void nginx_handshake_sized_16_clients(benchmark::State& state) {
    nginx_file_16_clients(state, "handshake.txt", "UserId=");
}
void nginx_decision_sized_16_clients(benchmark::State& state) {
    nginx_file_16_clients(state, "decision.txt", "<decision");
}
void nginx_content_16_clients(benchmark::State& state) {
    nginx_file_16_clients(state, kSmallContent, content_start(kSmallContent));
}
void nginx_content_1mib_16_clients(benchmark::State& state) {
    nginx_file_16_clients(state, kLargeContent, content_start(kLargeContent));
}

}  // namespace

// Real time: the work is on the server's and the clients' threads.
BENCHMARK(handshakes_16_clients)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(nginx_handshake_sized_16_clients)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(decisions_16_clients)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(nginx_decision_sized_16_clients)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(content_16_clients)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(nginx_content_16_clients)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(content_1mib_16_clients)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(nginx_content_1mib_16_clients)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(handshakes_16_clients_postgres)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(handshakes_16_clients_postgres_1_process)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(handshakes_16_clients_postgres_4_processes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(impression_records_16_clients)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(bare_inserts_sqlite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(impression_records_16_clients_postgres)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(bare_inserts_postgres)->Unit(benchmark::kMillisecond)->UseRealTime();
CORVANE_COMPARE_TO_ANCHOR(handshakes_16_clients, nginx_handshake_sized_16_clients);
CORVANE_COMPARE_TO_ANCHOR(decisions_16_clients, nginx_decision_sized_16_clients);
CORVANE_COMPARE_TO_ANCHOR(content_16_clients, nginx_content_16_clients);
CORVANE_COMPARE_TO_ANCHOR(content_1mib_16_clients, nginx_content_1mib_16_clients);
CORVANE_COMPARE_TO_ANCHOR(handshakes_16_clients_postgres, nginx_handshake_sized_16_clients);
CORVANE_COMPARE_TO_ANCHOR(handshakes_16_clients_postgres_4_processes,
                          handshakes_16_clients_postgres_1_process);
CORVANE_COMPARE_TO_ANCHOR(impression_records_16_clients, bare_inserts_sqlite);
CORVANE_COMPARE_TO_ANCHOR(impression_records_16_clients_postgres, bare_inserts_postgres);
