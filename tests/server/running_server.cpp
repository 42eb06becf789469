#include "running_server.h"

#include <chrono>
#include <thread>

namespace server_test {
namespace {

constexpr auto kPatience = std::chrono::seconds(20);

}  // namespace

void RunningServerTest::SetUp() {
    ServerTest::SetUp();
    if (!stopped()) restart(server::ServerLimits{});
}

void RunningServerTest::TearDown() {
    if (http_) http_->stop();
    http_.reset();
}

void RunningServerTest::restart(const server::ServerLimits& limits) {
    if (http_) http_->stop();
    http_ = std::make_unique<server::HttpServer>(*context_, limits, server::LogLevel::Verbose, log_);
    std::string error;
    ASSERT_TRUE(http_->listen("127.0.0.1", 0, &error)) << error;
    port_ = http_->port();
    http_->start(2);
}

std::string RunningServerTest::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

bool RunningServerTest::eventually(const std::function<bool(const server::Figures&)>& condition) {
    const auto give_up = std::chrono::steady_clock::now() + kPatience;
    while (!condition(store_->figures())) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

RawClient::RawClient(uint16_t port) {
    platform::socket_startup();
    socket_ = platform::socket_open_tcp();
    if (socket_ == platform::kNoSocket) return;
    if (platform::socket_connect(socket_, {platform::kLoopbackHost, port}) !=
        platform::ConnectStart::kConnected) {
        close();
    }
}

RawClient::~RawClient() { close(); }

bool RawClient::send(std::string_view bytes) { return platform::socket_send_all(socket_, bytes); }

std::string RawClient::read_to_end() {
    std::string received;
    const auto give_up = std::chrono::steady_clock::now() + kPatience;
    char buffer[4096];
    while (std::chrono::steady_clock::now() < give_up) {
        if (platform::socket_wait_readable(socket_, std::chrono::milliseconds(100)) !=
            platform::WaitResult::kReady) {
            continue;
        }
        const int count = platform::socket_recv(socket_, buffer, sizeof buffer);
        if (count <= 0) break;
        received.append(buffer, static_cast<size_t>(count));
    }
    return received;
}

std::string RawClient::read_some(size_t most) {
    if (platform::socket_wait_readable(socket_, kPatience) != platform::WaitResult::kReady) return {};
    std::string received(most, '\0');
    const int count = platform::socket_recv(socket_, received.data(), static_cast<int>(most));
    received.resize(count > 0 ? static_cast<size_t>(count) : 0);
    return received;
}

int RawClient::status() {
    const std::string reply = read_to_end();
    if (reply.rfind("HTTP/1.1 ", 0) != 0 || reply.size() < 12) return 0;
    return std::stoi(reply.substr(9, 3));
}

void RawClient::close() {
    if (socket_ != platform::kNoSocket) platform::socket_close(socket_);
    socket_ = platform::kNoSocket;
}

std::string upload_head(int32_t user) {
    return "POST /impressions?user=" + std::to_string(user) +
           " HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n";
}

std::vector<std::string> client_chunks(const std::string& body, size_t piece) {
    std::vector<std::string> chunks;
    for (size_t at = 0; at < body.size(); at += piece) {
        const std::string part = body.substr(at, piece);
        char size[16];
        std::snprintf(size, sizeof size, "%zx;\r\n", part.size());
        chunks.push_back(size + part);
    }
    chunks.push_back("0;\r\n\r\n");
    return chunks;
}

std::string client_form(const std::string& body, size_t piece) {
    std::string wire;
    for (const std::string& chunk : client_chunks(body, piece)) wire += chunk;
    return wire;
}

}  // namespace server_test
