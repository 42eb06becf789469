// A thin owner of one SQLite connection and its prepared statements (each SQL text prepared once
// per connection and kept); every failure throws
// std::runtime_error with SQLite's message, which the store's callers turn into a 500.
#ifndef CORVANE_SERVER_SQLITE_DATABASE_H
#define CORVANE_SERVER_SQLITE_DATABASE_H

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

namespace server {

// ReadOnly is for a file no one can be writing (read-only media): it takes no locks and makes
// no files beside it.
enum class SqliteAccess { ReadWrite, ReadOnly };

class SqliteDatabase {
public:
    explicit SqliteDatabase(const std::filesystem::path& file,
                            SqliteAccess access = SqliteAccess::ReadWrite);
    ~SqliteDatabase();
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;

    void execute(const char* sql);
    sqlite3* handle() const { return database_; }
    // Whether the file opened only for reading (a read-only file or file system).
    bool read_only() const;
    int64_t last_insert_id() const;

private:
    friend class SqliteStatement;
    // A statement prepared once on this connection and lent to one SqliteStatement at a time.
    struct Prepared {
        sqlite3_stmt* statement = nullptr;
        bool lent = false;
    };

    sqlite3* database_ = nullptr;
    std::unordered_map<std::string, Prepared> prepared_;  // by SQL text
};

class SqliteStatement {
public:
    SqliteStatement(SqliteDatabase& database, const char* sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    // Parameters from 1.
    SqliteStatement& bind(int index, int64_t value);
    SqliteStatement& bind(int index, double value);
    SqliteStatement& bind(int index, std::string_view value);
    // Ready to run again with new parameters.
    void reset();
    // True while a row is there.
    bool step();
    // Steps through to the end, for statements without rows.
    void run();
    // Changes made by the last run.
    int changes() const;

    int64_t integer(int column) const;
    double real(int column) const;
    std::string text(int column) const;

private:
    SqliteDatabase& database_;
    sqlite3_stmt* statement_ = nullptr;
    // The connection's kept statement, given back at destruction; null for one of its own.
    SqliteDatabase::Prepared* kept_ = nullptr;
};

// BEGIN IMMEDIATE at construction, ROLLBACK at destruction unless committed.
class SqliteTransaction {
public:
    explicit SqliteTransaction(SqliteDatabase& database);
    ~SqliteTransaction();
    SqliteTransaction(const SqliteTransaction&) = delete;
    SqliteTransaction& operator=(const SqliteTransaction&) = delete;
    void commit();

private:
    SqliteDatabase& database_;
    bool done_ = false;
};

}  // namespace server

#endif
