// The development ad server for the end-to-end tests: a data directory of its own, made with
// "init" and seeded with the test's contents and campaigns, served on a free loopback port, its
// figures read from /status.json.
#ifndef CORVANE_TESTS_CLIENT_E2E_DEV_SERVER_H
#define CORVANE_TESTS_CLIENT_E2E_DEV_SERVER_H

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "client_e2e/background_process.h"

namespace client_e2e {

class DevServer {
public:
    // Makes the data directory under root; contents is the "contents" and "campaigns" part of a
    // catalog, with files relative to root.
    DevServer(const std::filesystem::path& root, const nlohmann::json& catalog);
    ~DevServer();
    DevServer(const DevServer&) = delete;
    DevServer& operator=(const DevServer&) = delete;

    // Serves on the same port each time.
    void start();
    void stop();
    uint16_t port() const { return port_; }
    const std::filesystem::path& data() const { return data_; }

    nlohmann::json status() const;
    // The impressions the server stored, {total, viewable}, all together or of one cell.
    std::pair<int, int> impressions() const;
    std::pair<int, int> cell_impressions(int cell) const;
    int rejected_uploads() const;

private:
    void command(const std::vector<std::string>& arguments) const;

    std::filesystem::path root_, data_;
    uint16_t port_ = 0;
    std::unique_ptr<BackgroundProcess> process_;
};

// The body of a GET of path on the loopback port; throws when there is no 200 reply.
std::string http_get(uint16_t port, const std::string& path);

}  // namespace client_e2e

#endif
