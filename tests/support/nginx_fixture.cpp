#include "support/nginx_fixture.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <system_error>

#include "platform/socket.h"
#include "platform/socket_test_calls.h"
#include "support/polling.h"

namespace test_support {
namespace {

constexpr const char* kNginx = "/usr/sbin/nginx";
constexpr int kStartAttempts = 3;
constexpr auto kStopPatience = std::chrono::seconds(20);

// A port that was free a moment ago: bound to 0, read, released.
uint16_t free_loopback_port() {
    platform::socket_startup();
    const platform::SocketHandle probe = platform::socket_listen({platform::kLoopbackHost, 0});
    platform::Ipv4Address bound{};
    const bool known = probe != platform::kNoSocket && platform::socket_local_address(probe, &bound);
    if (probe != platform::kNoSocket) platform::socket_close(probe);
    return known ? bound.port : 0;
}

// For the shell: the directory is ours and holds no quote.
std::string quoted(const std::filesystem::path& path) {
    std::string text(1, '\'');
    text += path.string();
    text += '\'';
    return text;
}

}  // namespace

NginxServer::NginxServer(int workers) : workers_(workers) {
    if (CORVANE_TEST_WINDOWS_BUILD) {
        reason_ = "nginx runs only beside the native build";
        return;
    }
    std::error_code error;
    if (!std::filesystem::exists(kNginx, error)) {
        reason_ = std::string(kNginx) + " is not installed";
        return;
    }
    std::random_device random;
    directory_ = std::filesystem::temp_directory_path() /
                 ("corvane-nginx-" + std::to_string(random()) + std::to_string(random()));
    std::filesystem::create_directories(directory_ / "www");
    std::filesystem::create_directories(directory_ / "temp");
    for (int attempt = 0; attempt < kStartAttempts && !running_; ++attempt) running_ = start();
    if (!running_) reason_ = "nginx did not start; see " + (directory_ / "error.log").string();
}

NginxServer::~NginxServer() {
    if (running_) stop();
    if (!directory_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
    }
}

std::string NginxServer::url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + std::string(path);
}

void NginxServer::put_file(const std::string& name, const std::string& content) const {
    std::ofstream file(document_root() / name, std::ios::binary | std::ios::trunc);
    file.write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::string NginxServer::nginx_command(const std::string& arguments) const {
    return std::string(kNginx) + " -p " + quoted(directory_) + " -e " + quoted(directory_ / "error.log") +
           " -c " + quoted(directory_ / "nginx.conf") + " " + arguments + " >>" +
           quoted(directory_ / "output.log") + " 2>&1";
}

bool NginxServer::start() {
    port_ = free_loopback_port();
    if (port_ == 0) return false;
    const std::filesystem::path temp = directory_ / "temp";
    std::ofstream config(directory_ / "nginx.conf", std::ios::trunc);
    // The master puts itself in the background once it listens, so the start command returns
    // with the port ready; the pid file lets the stop command find it.
    config << "daemon on;\nmaster_process on;\nworker_processes " << workers_ << ";\n"
           << "pid " << (directory_ / "nginx.pid").string() << ";\n"
           << "error_log " << (directory_ / "error.log").string() << ";\n"
           << "events { worker_connections 64; }\n"
           << "http {\n"
           << "    access_log off;\n"
           // Static files leave by sendfile, as nginx is set up to serve them in earnest.
           << "    sendfile on;\n"
           << "    client_body_temp_path " << (temp / "body").string() << ";\n"
           << "    proxy_temp_path " << (temp / "proxy").string() << ";\n"
           << "    fastcgi_temp_path " << (temp / "fastcgi").string() << ";\n"
           << "    uwsgi_temp_path " << (temp / "uwsgi").string() << ";\n"
           << "    scgi_temp_path " << (temp / "scgi").string() << ";\n"
           << "    server {\n"
           << "        listen 127.0.0.1:" << port_ << ";\n"
           << "        root " << document_root().string() << ";\n"
           << "    }\n"
           << "}\n";
    config.close();
    return std::system(nginx_command("").c_str()) == 0;
}

void NginxServer::stop() {
    std::system(nginx_command("-s stop").c_str());
    // The master removes its pid file as it ends.
    poll_until([&] { return !std::filesystem::exists(directory_ / "nginx.pid"); }, kStopPatience);
    running_ = false;
}

}  // namespace test_support
