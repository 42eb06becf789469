// A real HTTP server for tests and benchmarks: the system's nginx, started on an ephemeral
// loopback port over a fresh directory, and stopped again. Where nginx cannot run (it is not
// installed, or the tests run as Windows programs) the fixture says why and serves nothing.
#ifndef CORVANE_TESTS_SUPPORT_NGINX_FIXTURE_H
#define CORVANE_TESTS_SUPPORT_NGINX_FIXTURE_H

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace test_support {

class NginxServer {
public:
    // Workers: the nginx processes serving; a benchmark gives as many as the server it is compared
    // with has serving threads, so that both use the same cores.
    explicit NginxServer(int workers = 1);
    // Stops nginx and waits until it has gone; removes the directory.
    ~NginxServer();
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    bool running() const { return running_; }
    // Why the server is not running.
    const std::string& not_running_reason() const { return reason_; }

    uint16_t port() const { return port_; }
    // "http://127.0.0.1:<port>/<path>"
    std::string url(std::string_view path) const;
    // The directory that nginx serves files from.
    std::filesystem::path document_root() const { return directory_ / "www"; }
    // Writes a file below the document root.
    void put_file(const std::string& name, const std::string& content) const;

private:
    bool start();
    void stop();
    std::string nginx_command(const std::string& arguments) const;

    int workers_;
    std::filesystem::path directory_;
    uint16_t port_ = 0;
    bool running_ = false;
    std::string reason_;
};

}  // namespace test_support

#endif
