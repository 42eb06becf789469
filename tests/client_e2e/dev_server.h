// The development ad server for the end-to-end tests: a data directory of its own, made with
// "init" and seeded with the test's contents and campaigns, served on a free loopback port, its
// figures read from /status.json as the demo reads them.
#ifndef CORVANE_TESTS_CLIENT_E2E_DEV_SERVER_H
#define CORVANE_TESTS_CLIENT_E2E_DEV_SERVER_H

#include <cstdint>
#include <filesystem>
#include <memory>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "client_e2e/background_process.h"
#include "server_status.h"

namespace client_e2e {

class DevServer {
public:
    // Makes the data directory under root; contents is the "contents" and "campaigns" part of a
    // catalog, with files relative to root.
    DevServer(const std::filesystem::path& root, const nlohmann::json& catalog);
    ~DevServer();
    DevServer(const DevServer&) = delete;
    DevServer& operator=(const DevServer&) = delete;

    // Applies a further catalog (the same form as the one given at the start) while it serves.
    void apply(const nlohmann::json& catalog);
    // Serves on the same port each time.
    void start();
    void stop();
    // Ends the server with SIGKILL, as a crash or a power cut would.
    void kill();
    // Halts the server's process, or lets it go on: while halted, it takes connections into its
    // backlog and answers none of them.
    void halt(bool halted) const;
    uint16_t port() const { return port_; }
    const std::filesystem::path& data() const { return data_; }

    // What the server stored for the development application; throws when it cannot be read.
    ServerFigures figures() const;
    // Every impression record the server holds, by its id, with whether it was viewable; read
    // from its database.
    std::map<std::string, bool> stored_records() const;

private:
    void command(const std::vector<std::string>& arguments) const;

    std::filesystem::path root_, data_;
    uint16_t port_ = 0;
    std::unique_ptr<BackgroundProcess> process_;
};

}  // namespace client_e2e

#endif
