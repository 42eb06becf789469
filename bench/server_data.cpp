/*
 * Runs the server's init in-process on a new temporary directory and keeps the outcome: a failed
 * step leaves made_ false and its cause in reason_, so callers check made() before open().
 */
#include "server_data.h"

#include <random>
#include <sstream>

#include "cli.h"
#include "store_location.h"
#include "support/postgres_fixture.h"

namespace bench {

ServerData::ServerData(bool postgres) : postgres_(postgres) {
    std::random_device random;
    // The random suffix keeps benchmarks running at the same time out of each other's directory.
    root_ = std::filesystem::temp_directory_path() / ("corvane-server-bench-" + std::to_string(random()));
    location_ = "sqlite:";
    if (postgres) {
        test_support::PostgresCluster& cluster = test_support::PostgresCluster::shared();
        location_ = cluster.new_database();
        if (location_.empty()) {
            reason_ = cluster.running() ? "cannot make a database" : cluster.not_running_reason();
            return;
        }
    }
    std::ostringstream out, err;
    if (server::server_main({"init", root_.string(), "--store", location_}, out, err) != 0) {
        reason_ = "init failed: " + err.str();
        return;
    }
    made_ = true;
}

ServerData::~ServerData() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor; a root_
    // never created is no error.
    std::filesystem::remove_all(root_, ignored);
}

std::unique_ptr<server::Store> ServerData::open() const {
    std::string error;
    return server::open_store(*server::parse_store_location(location_, &error), directory());
}

}  // namespace bench
