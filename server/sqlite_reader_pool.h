// Connections for reading, each lent to one caller at a time and made when none is free: in WAL
// mode each reads a snapshot of its own, so readers on different threads wait neither for each
// other nor for the writing connection.
#ifndef CORVANE_SERVER_SQLITE_READER_POOL_H
#define CORVANE_SERVER_SQLITE_READER_POOL_H

#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "sqlite_database.h"

namespace server {

class SqliteReaderPool {
public:
    SqliteReaderPool(std::filesystem::path file, SqliteAccess access)
        : file_(std::move(file)), access_(access) {}

    // A connection until it goes out of scope; statements on it must go first.
    class Lease {
    public:
        Lease(SqliteReaderPool& pool, std::unique_ptr<SqliteDatabase> database)
            : pool_(pool), database_(std::move(database)) {}
        ~Lease() { pool_.give_back(std::move(database_)); }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        SqliteDatabase& operator*() const { return *database_; }

    private:
        SqliteReaderPool& pool_;
        std::unique_ptr<SqliteDatabase> database_;
    };

    Lease lend();

private:
    void give_back(std::unique_ptr<SqliteDatabase> database);

    const std::filesystem::path file_;
    const SqliteAccess access_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<SqliteDatabase>> idle_;
};

}  // namespace server

#endif
