// A thin owner of one libpq connection and the statements it has prepared; every failure throws
// std::runtime_error with PostgreSQL's message, which the store's callers turn into a 500.
#ifndef CORVANE_SERVER_POSTGRES_CONNECTION_H
#define CORVANE_SERVER_POSTGRES_CONNECTION_H

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

struct pg_conn;
struct pg_result;

namespace server {

// The rows of one statement.
class PgResult {
public:
    explicit PgResult(pg_result* result) : result_(result) {}
    ~PgResult();
    PgResult(PgResult&& other) noexcept : result_(other.result_) { other.result_ = nullptr; }
    PgResult(const PgResult&) = delete;
    PgResult& operator=(const PgResult&) = delete;
    PgResult& operator=(PgResult&&) = delete;

    int rows() const;
    // Rows an INSERT, UPDATE or DELETE changed.
    int64_t changed() const;
    int64_t integer(int row, int column) const;
    double real(int row, int column) const;
    std::string text(int row, int column) const;

private:
    pg_result* result_;
};

// Parameters in PostgreSQL's text form, from $1.
class PgParameters {
public:
    PgParameters& add(int64_t value);
    PgParameters& add(double value);
    PgParameters& add(std::string value);
    const std::vector<std::string>& values() const { return values_; }

private:
    std::vector<std::string> values_;
};

class PgConnection {
public:
    // uri: a libpq connection URI or key=value string.
    explicit PgConnection(const std::string& uri);
    ~PgConnection();
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    // Statements without parameters, several at once allowed (BEGIN, the schema).
    void execute(const char* sql);
    // One statement, prepared on this connection at its first use and reused after.
    PgResult run(const std::string& sql, const PgParameters& parameters = {});
    // False once the connection is lost; such a connection is not used again.
    bool healthy() const;
    // False when the database closed the connection while it lay idle (a restart of the database,
    // a terminated backend): found out without waiting, before a request is sent on it.
    bool still_open();

private:
    pg_conn* connection_ = nullptr;
    std::unordered_map<std::string, std::string> prepared_;  // SQL text to statement name
};

// BEGIN at construction, ROLLBACK at destruction unless committed.
class PgTransaction {
public:
    // begin: the BEGIN statement, e.g. with an isolation level.
    explicit PgTransaction(PgConnection& connection, const char* begin = "BEGIN");
    ~PgTransaction();
    PgTransaction(const PgTransaction&) = delete;
    PgTransaction& operator=(const PgTransaction&) = delete;
    void commit();

private:
    PgConnection& connection_;
    bool done_ = false;
};

}  // namespace server

#endif
