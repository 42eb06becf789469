// The registry's stand-in: one SQLite table of (key, name, type, data) in a file of the user's.
// Every open is its own connection, so threads and processes share the file through SQLite's
// locking; each write is a single statement, hence one transaction, so a crash leaves the old
// value or the new one.
#include <sqlite3.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "platform/registry.h"

namespace platform {

struct RegistryKey {
    sqlite3* database;
    std::string path;
};

namespace {

// Long enough for another process's write to finish on a loaded machine.
constexpr int kBusyTimeoutMilliseconds = 10000;

constexpr const char* kCreateTable =
    "CREATE TABLE IF NOT EXISTS registry_values ("
    " key TEXT NOT NULL COLLATE NOCASE,"
    " name TEXT NOT NULL COLLATE NOCASE,"
    " type INTEGER NOT NULL,"
    " data BLOB NOT NULL,"
    " PRIMARY KEY (key, name))";
constexpr const char* kSelectValue = "SELECT type, data FROM registry_values WHERE key = ?1 AND name = ?2";
constexpr const char* kReplaceValue =
    "INSERT OR REPLACE INTO registry_values (key, name, type, data) VALUES (?1, ?2, ?3, ?4)";

std::optional<std::string> environment_text(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        return std::nullopt;
    }
    return std::string(value);
}

std::optional<std::filesystem::path> database_path() {
    if (auto chosen = environment_text(kRegistryPathVariable)) {
        return std::filesystem::path(*chosen);
    }
    std::filesystem::path config;
    auto xdg = environment_text("XDG_CONFIG_HOME");
    if (xdg && std::filesystem::path(*xdg).is_absolute()) {
        config = *xdg;
    } else if (auto home = environment_text("HOME")) {
        config = std::filesystem::path(*home) / ".config";
    } else {
        return std::nullopt;
    }
    return config / "corvane" / "registry.db";
}

sqlite3* open_database(const std::filesystem::path& path) {
    std::error_code ignored;
    if (path.has_parent_path()) {
        std::filesystem::create_directories(path.parent_path(), ignored);
    }
    sqlite3* database = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.c_str(), &database, flags, nullptr) != SQLITE_OK) {
        sqlite3_close(database);
        return nullptr;
    }
    sqlite3_busy_timeout(database, kBusyTimeoutMilliseconds);
    // Readers then never wait for a writer. Should the switch itself be refused, the rollback
    // journal with the busy timeout is just as safe, only slower, so its result is not checked.
    sqlite3_exec(database, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    if (sqlite3_exec(database, kCreateTable, nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_close(database);
        return nullptr;
    }
    return database;
}

class Statement {
public:
    Statement(sqlite3* database, const char* sql) {
        if (sqlite3_prepare_v2(database, sql, -1, &statement_, nullptr) != SQLITE_OK) {
            sqlite3_finalize(statement_);
            statement_ = nullptr;
        }
    }
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    sqlite3_stmt* get() const { return statement_; }

    bool bind_names(const RegistryKey& key, const char* name) {
        return statement_ != nullptr &&
               sqlite3_bind_text(statement_, 1, key.path.c_str(), -1, SQLITE_TRANSIENT) == SQLITE_OK &&
               sqlite3_bind_text(statement_, 2, name, -1, SQLITE_TRANSIENT) == SQLITE_OK;
    }

private:
    sqlite3_stmt* statement_ = nullptr;
};

}  // namespace

RegistryKey* registry_open_key(const char* path) noexcept {
    if (path == nullptr) {
        return nullptr;
    }
    try {
        const auto file = database_path();
        if (!file) {
            return nullptr;
        }
        sqlite3* database = open_database(*file);
        if (database == nullptr) {
            return nullptr;
        }
        return new RegistryKey{database, path};
    } catch (...) {
        return nullptr;
    }
}

void registry_close_key(RegistryKey* key) noexcept {
    if (key != nullptr) {
        sqlite3_close(key->database);
        delete key;
    }
}

RegistryQuery registry_query_value(RegistryKey* key, const char* name, uint32_t* type, void* data,
                                   uint32_t room, uint32_t* size) noexcept {
    if (key == nullptr || name == nullptr || (data == nullptr && room > 0)) {
        return RegistryQuery::kFailed;
    }
    try {
        Statement select(key->database, kSelectValue);
        if (!select.bind_names(*key, name)) {
            return RegistryQuery::kFailed;
        }
        const int step = sqlite3_step(select.get());
        if (step == SQLITE_DONE) {
            return RegistryQuery::kMissing;
        }
        if (step != SQLITE_ROW) {
            return RegistryQuery::kFailed;
        }
        const auto stored_type = static_cast<uint32_t>(sqlite3_column_int64(select.get(), 0));
        const void* stored = sqlite3_column_blob(select.get(), 1);
        const auto stored_size = static_cast<uint32_t>(sqlite3_column_bytes(select.get(), 1));
        if (type != nullptr) {
            *type = stored_type;
        }
        if (size != nullptr) {
            *size = stored_size;
        }
        if (stored_size > room) {
            return RegistryQuery::kMoreData;
        }
        if (stored_size > 0) {
            std::memcpy(data, stored, stored_size);
        }
        return RegistryQuery::kRead;
    } catch (...) {
        return RegistryQuery::kFailed;
    }
}

bool registry_set_value(RegistryKey* key, const char* name, uint32_t type, const void* data,
                        uint32_t size) noexcept {
    if (key == nullptr || name == nullptr || (data == nullptr && size > 0)) {
        return false;
    }
    try {
        Statement replace(key->database, kReplaceValue);
        if (!replace.bind_names(*key, name) || sqlite3_bind_int64(replace.get(), 3, type) != SQLITE_OK) {
            return false;
        }
        // A null blob pointer would bind SQL NULL, not an empty value.
        const int bound = size == 0 ? sqlite3_bind_zeroblob(replace.get(), 4, 0)
                                    : sqlite3_bind_blob64(replace.get(), 4, data, size, SQLITE_TRANSIENT);
        return bound == SQLITE_OK && sqlite3_step(replace.get()) == SQLITE_DONE;
    } catch (...) {
        return false;
    }
}

}  // namespace platform
