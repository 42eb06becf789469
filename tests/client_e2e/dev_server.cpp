#include "client_e2e/dev_server.h"

#include <fstream>
#include <stdexcept>
#include <thread>

#include "platform/socket.h"
#include "support/loopback_listener.h"

namespace client_e2e {

namespace {

constexpr std::chrono::seconds kStartPatience{20};

std::pair<int, int> figures(const nlohmann::json& impressions) {
    return {impressions.value("total", 0), impressions.value("viewable", 0)};
}

}  // namespace

std::string http_get(uint16_t port, const std::string& path) {
    platform::socket_startup();
    const platform::SocketHandle socket = platform::socket_open_tcp();
    if (socket == platform::kNoSocket) throw std::runtime_error("no socket");
    std::string reply;
    if (platform::socket_connect(socket, {platform::kLoopbackHost, port}) == platform::ConnectStart::kConnected &&
        platform::socket_send_all(socket, "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")) {
        char buffer[4096];
        for (int got; (got = platform::socket_recv(socket, buffer, sizeof buffer)) > 0;) reply.append(buffer, got);
    }
    platform::socket_close(socket);
    const size_t body = reply.find("\r\n\r\n");
    if (reply.compare(0, 12, "HTTP/1.1 200") != 0 || body == std::string::npos) {
        throw std::runtime_error("GET " + path + " failed: " + reply.substr(0, 80));
    }
    return reply.substr(body + 4);
}

DevServer::DevServer(const std::filesystem::path& root, const nlohmann::json& catalog)
    : root_(root), data_(root / "server-data"), port_(test_support::unused_loopback_port()) {
    command({"init", data_.string()});
    const std::filesystem::path catalog_file = root / "catalog.json";
    std::ofstream(catalog_file) << catalog.dump(2);
    command({"apply", data_.string(), catalog_file.string()});
    start();
}

DevServer::~DevServer() { stop(); }

void DevServer::command(const std::vector<std::string>& arguments) const {
    std::vector<std::string> argv{CORVANE_TEST_SERVER_PROGRAM};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const std::filesystem::path output = root_ / "server-command.txt";
    if (run_to_end(argv, output) != 0) {
        std::ifstream in(output);
        throw std::runtime_error("corvane-server " + arguments[0] + " failed: " +
                                 std::string(std::istreambuf_iterator<char>(in), {}));
    }
}

void DevServer::start() {
    process_ = std::make_unique<BackgroundProcess>(
        std::vector<std::string>{CORVANE_TEST_SERVER_PROGRAM, "serve", data_.string(), "--listen",
                                 "127.0.0.1:" + std::to_string(port_)},
        root_ / "server-output.txt", root_ / "server-log.txt");
    const auto give_up = std::chrono::steady_clock::now() + kStartPatience;
    while (std::chrono::steady_clock::now() < give_up) {
        try {
            status();
            return;
        } catch (const std::runtime_error&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    throw std::runtime_error("the server did not come up on port " + std::to_string(port_));
}

void DevServer::stop() { process_.reset(); }

nlohmann::json DevServer::status() const { return nlohmann::json::parse(http_get(port_, "/status.json")); }

std::pair<int, int> DevServer::impressions() const { return figures(status().at("impressions")); }

std::pair<int, int> DevServer::cell_impressions(int cell) const {
    const nlohmann::json figures_now = status();
    for (const nlohmann::json& entry : figures_now.at("cells")) {
        if (entry.value("cell", 0) == cell) return figures(entry.at("impressions"));
    }
    return {0, 0};
}

int DevServer::rejected_uploads() const { return status().at("impressions").value("rejected_uploads", 0); }

}  // namespace client_e2e
