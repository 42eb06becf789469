#include "sqlite_database.h"

#include <sqlite3.h>

#include <stdexcept>

namespace server {
namespace {

[[noreturn]] void fail(sqlite3* database, const std::string& what) {
    throw std::runtime_error(what + ": " +
                             (database != nullptr ? sqlite3_errmsg(database) : "out of memory"));
}

// The file as a URI that opens it read-only and immutable; what a URI path gives a meaning to
// is escaped.
std::string read_only_uri(const std::filesystem::path& file) {
    std::string uri = "file:";
    for (const char c : file.string()) {
        if (c == '%' || c == '?' || c == '#') {
            constexpr char kHex[] = "0123456789abcdef";
            uri += '%';
            uri += kHex[static_cast<unsigned char>(c) >> 4];
            uri += kHex[c & 0xf];
        } else {
            uri += c;
        }
    }
    return uri + "?mode=ro&immutable=1";
}

}  // namespace

SqliteDatabase::SqliteDatabase(const std::filesystem::path& file, SqliteAccess access) {
    // Read-only media hold no journal files of a writer, and none can be made there to read the
    // file in its journal mode: immutable reads it as it is.
    const bool writable = access == SqliteAccess::ReadWrite;
    const std::string name = writable ? file.string() : read_only_uri(file);
    const int flags =
        writable ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY | SQLITE_OPEN_URI;
    if (sqlite3_open_v2(name.c_str(), &database_, flags | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK) {
        const std::string reason = database_ != nullptr ? sqlite3_errmsg(database_) : "out of memory";
        sqlite3_close(database_);
        database_ = nullptr;
        throw std::runtime_error("cannot open " + file.string() + ": " + reason);
    }
    // Another process (a command beside a running server) may hold the write lock a moment.
    sqlite3_busy_timeout(database_, 10000);
}

SqliteDatabase::~SqliteDatabase() {
    for (auto& [sql, prepared] : prepared_) sqlite3_finalize(prepared.statement);
    sqlite3_close(database_);
}

void SqliteDatabase::execute(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(database_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        const std::string text = message != nullptr ? message : "failed";
        sqlite3_free(message);
        throw std::runtime_error(std::string("database: ") + text);
    }
}

bool SqliteDatabase::read_only() const { return sqlite3_db_readonly(database_, "main") == 1; }

int64_t SqliteDatabase::last_insert_id() const { return sqlite3_last_insert_rowid(database_); }

SqliteStatement::SqliteStatement(SqliteDatabase& database, const char* sql) : database_(database) {
    SqliteDatabase::Prepared& kept = database.prepared_[sql];
    if (kept.statement != nullptr && !kept.lent) {
        kept.lent = true;
        kept_ = &kept;
        statement_ = kept.statement;
        return;
    }
    // The same text already in use further up the stack gets a statement of its own.
    const unsigned flags = kept.statement == nullptr ? SQLITE_PREPARE_PERSISTENT : 0;
    if (sqlite3_prepare_v3(database.handle(), sql, -1, flags, &statement_, nullptr) != SQLITE_OK) {
        fail(database.handle(), "database: preparing a statement");
    }
    if (kept.statement == nullptr) {
        kept.statement = statement_;
        kept.lent = true;
        kept_ = &kept;
    }
}

SqliteStatement::~SqliteStatement() {
    if (kept_ == nullptr) {
        sqlite3_finalize(statement_);
        return;
    }
    // Ends a read the caller left open, so that the kept statement holds no snapshot.
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
    kept_->lent = false;
}

SqliteStatement& SqliteStatement::bind(int index, int64_t value) {
    if (sqlite3_bind_int64(statement_, index, value) != SQLITE_OK)
        fail(database_.handle(), "database: binding");
    return *this;
}

SqliteStatement& SqliteStatement::bind(int index, double value) {
    if (sqlite3_bind_double(statement_, index, value) != SQLITE_OK)
        fail(database_.handle(), "database: binding");
    return *this;
}

SqliteStatement& SqliteStatement::bind(int index, std::string_view value) {
    if (sqlite3_bind_text(statement_, index, value.data(), static_cast<int>(value.size()),
                          SQLITE_TRANSIENT) != SQLITE_OK) {
        fail(database_.handle(), "database: binding");
    }
    return *this;
}

void SqliteStatement::reset() {
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
}

bool SqliteStatement::step() {
    const int result = sqlite3_step(statement_);
    if (result == SQLITE_ROW) return true;
    if (result == SQLITE_DONE) return false;
    fail(database_.handle(), "database");
}

void SqliteStatement::run() {
    while (step()) {
    }
}

int SqliteStatement::changes() const { return sqlite3_changes(database_.handle()); }

int64_t SqliteStatement::integer(int column) const { return sqlite3_column_int64(statement_, column); }

double SqliteStatement::real(int column) const { return sqlite3_column_double(statement_, column); }

std::string SqliteStatement::text(int column) const {
    const auto* text = sqlite3_column_text(statement_, column);
    return text != nullptr ? std::string(reinterpret_cast<const char*>(text),
                                         static_cast<size_t>(sqlite3_column_bytes(statement_, column)))
                           : std::string();
}

SqliteTransaction::SqliteTransaction(SqliteDatabase& database) : database_(database) {
    database_.execute("BEGIN IMMEDIATE");
}

SqliteTransaction::~SqliteTransaction() {
    if (!done_) {
        try {
            database_.execute("ROLLBACK");
        } catch (const std::exception&) {
            // The transaction is gone either way; nothing of it was committed.
        }
    }
}

void SqliteTransaction::commit() {
    database_.execute("COMMIT");
    done_ = true;
}

}  // namespace server
