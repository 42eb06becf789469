#include "support/postgres_fixture.h"

#include <cstdlib>
#include <random>
#include <system_error>

#include "support/loopback_listener.h"

namespace test_support {
namespace {

constexpr const char* kBinaries = "/usr/lib/postgresql/15/bin/";
constexpr const char* kOwner = "postgres";
constexpr const char* kRole = "corvane";
constexpr int kStartAttempts = 3;

// For the shell: the paths are ours and hold no quote.
std::string quoted(const std::string& text) { return "'" + text + "'"; }

bool shell(const std::string& command) { return std::system(command.c_str()) == 0; }

}  // namespace

PostgresCluster& PostgresCluster::shared() {
    static PostgresCluster cluster;
    return cluster;
}

PostgresCluster::PostgresCluster() {
    const char* ci = std::getenv("CI");
    const bool in_ci = ci != nullptr && std::string(ci) == "true";
    std::error_code error;
    if (CORVANE_TEST_WINDOWS_BUILD) {
        reason_ = "PostgreSQL runs only beside the native build";
        may_skip_ = true;
        return;
    }
    if (!std::filesystem::exists(std::string(kBinaries) + "initdb", error)) {
        reason_ = std::string("PostgreSQL 15 is not installed (no ") + kBinaries +
                  "initdb; scripts/setup.sh installs it)";
        may_skip_ = !in_ci;
        return;
    }
    as_postgres_user_ = shell("test \"$(id -u)\" = 0");
    std::random_device random;
    directory_ = std::filesystem::temp_directory_path() /
                 ("corvane-pg-" + std::to_string(random()) + std::to_string(random()));
    std::filesystem::create_directories(directory_, error);
    if (error || (as_postgres_user_ &&
                  !shell("chown " + std::string(kOwner) + ": " + quoted(directory_.string())))) {
        reason_ = "cannot make " + directory_.string() + " for the " + kOwner + " user";
        return;
    }
    // No sync of the files: the cluster is thrown away, and the tests need not wait for a disk.
    if (!shell(as_owner(std::string(kBinaries) +
                        "initdb --no-sync --no-instructions -A trust -E UTF8 --locale=C -U " + kRole +
                        " -D " + quoted((directory_ / "data").string()) + " >" +
                        quoted((directory_ / "initdb.log").string()) + " 2>&1"))) {
        reason_ = "initdb failed; see " + (directory_ / "initdb.log").string();
        return;
    }
    for (int attempt = 0; attempt < kStartAttempts && !running_; ++attempt) running_ = start();
    if (!running_) reason_ = "PostgreSQL did not start; see " + (directory_ / "server.log").string();
}

PostgresCluster::~PostgresCluster() {
    if (running_) {
        shell(as_owner(std::string(kBinaries) + "pg_ctl -D " + quoted((directory_ / "data").string()) +
                       " -m immediate -w stop >/dev/null 2>&1"));
    }
    // Logs of a cluster that never ran are kept for the reason given.
    if (!directory_.empty() && running_) {
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
    }
}

std::string PostgresCluster::as_owner(const std::string& command) const {
    if (!as_postgres_user_) return command;
    return "runuser -u " + std::string(kOwner) + " -- sh -c " + quoted(command);
}

bool PostgresCluster::start() {
    port_ = unused_loopback_port();
    if (port_ == 0) return false;
    const std::string options = "-k " + directory_.string() + " -p " + std::to_string(port_) +
                                " -c listen_addresses=127.0.0.1 -c fsync=off -c max_connections=200";
    return shell(as_owner(std::string(kBinaries) + "pg_ctl -D " + (directory_ / "data").string() + " -l " +
                          (directory_ / "server.log").string() + " -w -t 60 -o \"" + options +
                          "\" start >/dev/null 2>&1"));
}

std::string PostgresCluster::client(const char* program, const std::string& database) const {
    return std::string(kBinaries) + program + " -h 127.0.0.1 -p " + std::to_string(port_) + " -U " + kRole +
           " " + database;
}

std::string PostgresCluster::new_database() {
    if (!running_) return {};
    const std::string name = "test" + std::to_string(++databases_);
    if (!shell(client("createdb", name) + " >/dev/null 2>&1")) return {};
    return "postgresql://" + std::string(kRole) + "@127.0.0.1:" + std::to_string(port_) + "/" + name;
}

void PostgresCluster::drop_database(const std::string& uri) {
    const size_t slash = uri.rfind('/');
    if (!running_ || slash == std::string::npos) return;
    shell(client("dropdb", "--force " + uri.substr(slash + 1)) + " >/dev/null 2>&1");
}

}  // namespace test_support
