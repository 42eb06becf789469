#include "client_e2e/dev_server.h"

#include <signal.h>
#include <sqlite3.h>

#include <fstream>
#include <stdexcept>
#include <thread>

#include "support/loopback_listener.h"

namespace client_e2e {

namespace {

constexpr std::chrono::seconds kStartPatience{20};
constexpr int32_t kApplication = 317;

}  // namespace

DevServer::DevServer(const std::filesystem::path& root, const nlohmann::json& catalog)
    : root_(root), data_(root / "server-data"), port_(test_support::unused_loopback_port()) {
    command({"init", data_.string()});
    apply(catalog);
    start();
}

void DevServer::apply(const nlohmann::json& catalog) {
    const std::filesystem::path catalog_file = root_ / "catalog.json";
    std::ofstream(catalog_file) << catalog.dump(2);
    command({"apply", data_.string(), catalog_file.string()});
}

DevServer::~DevServer() { stop(); }

void DevServer::command(const std::vector<std::string>& arguments) const {
    std::vector<std::string> argv{CORVANE_TEST_SERVER_PROGRAM};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const std::filesystem::path output = root_ / "server-command.txt";
    if (run_to_end(argv, output) != 0) {
        std::ifstream in(output);
        throw std::runtime_error("corvane-server " + arguments[0] +
                                 " failed: " + std::string(std::istreambuf_iterator<char>(in), {}));
    }
}

void DevServer::start() {
    process_ =
        std::make_unique<BackgroundProcess>(std::vector<std::string>{CORVANE_TEST_SERVER_PROGRAM, "serve",
                                                                     data_.string(), "--listen",
                                                                     "127.0.0.1:" + std::to_string(port_)},
                                            root_ / "server-output.txt", root_ / "server-log.txt");
    const auto give_up = std::chrono::steady_clock::now() + kStartPatience;
    while (std::chrono::steady_clock::now() < give_up) {
        if (read_server_figures(port_, kApplication)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    throw std::runtime_error("the server did not come up on port " + std::to_string(port_));
}

void DevServer::stop() { process_.reset(); }

void DevServer::kill() {
    if (process_) process_->end(SIGKILL);
    process_.reset();
}

void DevServer::halt(bool halted) const { process_->signal(halted ? SIGSTOP : SIGCONT); }

ServerFigures DevServer::figures() const {
    const std::optional<ServerFigures> figures = read_server_figures(port_, kApplication);
    if (!figures) throw std::runtime_error("no figures from the server on port " + std::to_string(port_));
    return *figures;
}

std::map<std::string, bool> DevServer::stored_records() const {
    sqlite3* database = nullptr;
    const std::string path = (data_ / "server.db").string();
    if (sqlite3_open_v2(path.c_str(), &database, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(database);
        throw std::runtime_error("cannot open " + path);
    }
    std::map<std::string, bool> records;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(database, "SELECT id, viewable FROM impressions", -1, &statement, nullptr) ==
        SQLITE_OK) {
        while (sqlite3_step(statement) == SQLITE_ROW) {
            records[reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))] =
                sqlite3_column_int(statement, 1) != 0;
        }
    }
    sqlite3_finalize(statement);
    sqlite3_close(database);
    return records;
}

}  // namespace client_e2e
