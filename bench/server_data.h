// A data directory made by the server's init for a benchmark, on SQLite inside it or on a fresh
// database of the tests' throw-away PostgreSQL cluster, removed at the end.
#ifndef CORVANE_BENCH_SERVER_DATA_H
#define CORVANE_BENCH_SERVER_DATA_H

#include <filesystem>
#include <memory>
#include <string>

#include "data_directory.h"
#include "store.h"

namespace bench {

class ServerData {
public:
    explicit ServerData(bool postgres);
    ~ServerData();
    ServerData(const ServerData&) = delete;
    ServerData& operator=(const ServerData&) = delete;

    bool made() const { return made_; }
    bool postgres() const { return postgres_; }
    // Why it was not made.
    const std::string& reason() const { return reason_; }
    server::DataDirectory directory() const { return server::DataDirectory{root_}; }
    // The store's location as --store takes it ("sqlite:" or the database's URI).
    const std::string& location() const { return location_; }
    // A store on the data, with connections of its own.
    std::unique_ptr<server::Store> open() const;

private:
    bool postgres_;
    std::filesystem::path root_;
    std::string location_;
    bool made_ = false;
    std::string reason_;
};

}  // namespace bench

#endif
