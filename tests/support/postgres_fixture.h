// A real PostgreSQL 15 for the tests of the shared store: a throw-away cluster made by initdb in a
// fresh temporary directory, listening on an ephemeral loopback port (and on a socket in that
// directory), started once per test program at its first use and stopped as the program ends.
// PostgreSQL refuses to run as root, so under root the cluster runs as the postgres user.
#ifndef CORVANE_TESTS_SUPPORT_POSTGRES_FIXTURE_H
#define CORVANE_TESTS_SUPPORT_POSTGRES_FIXTURE_H

#include <cstdint>
#include <filesystem>
#include <string>

namespace test_support {

class PostgresCluster {
public:
    // The program's cluster, started on the first call.
    static PostgresCluster& shared();
    ~PostgresCluster();
    PostgresCluster(const PostgresCluster&) = delete;
    PostgresCluster& operator=(const PostgresCluster&) = delete;

    bool running() const { return running_; }
    // Why the cluster is not running.
    const std::string& not_running_reason() const { return reason_; }
    // Whether a test may skip instead of failing when the cluster is not running: only where
    // PostgreSQL is not installed and the run is not CI's (CI=true), which must test both stores.
    bool may_skip() const { return may_skip_; }

    // A new empty database; its libpq URI. Empty when it could not be made.
    std::string new_database();
    // Drops a database new_database made, closing what is still connected to it.
    void drop_database(const std::string& uri);

private:
    PostgresCluster();
    bool start();
    // The command as the cluster's owner.
    std::string as_owner(const std::string& command) const;
    std::string client(const char* program, const std::string& database) const;

    std::filesystem::path directory_;
    bool as_postgres_user_ = false;
    uint16_t port_ = 0;
    int databases_ = 0;
    bool running_ = false;
    bool may_skip_ = false;
    std::string reason_;
};

}  // namespace test_support

#endif
