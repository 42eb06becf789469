/*
 * Turns the text of --store into a StoreLocation, and sends each later step, from checking and
 * making to opening and discarding, to PostgreSQL or SQLite by its kind. PostgreSQL is reached by
 * the URI, SQLite by the data directory's database path.
 */
#include "store_location.h"

#include <system_error>

#include "postgres_store.h"
#include "sqlite_store.h"

namespace server {

std::optional<StoreLocation> parse_store_location(const std::string& text, std::string* error) {
    if (text == "sqlite:") return StoreLocation{};
    for (const char* scheme : {"postgresql://", "postgres://"}) {
        if (text.rfind(scheme, 0) == 0) return StoreLocation{StoreLocation::Kind::Postgres, text};
    }
    *error = "--store takes sqlite: or a postgresql:// URI, not '" + text + "'";
    return std::nullopt;
}

bool store_holds_server(const StoreLocation& location, const DataDirectory& directory) {
    if (location.kind == StoreLocation::Kind::Postgres) return PostgresStore::holds_server(location.uri);
    // With an error code, exists does not throw: a path that cannot be examined counts as no
    // server.
    std::error_code code;
    return std::filesystem::exists(directory.database(), code);
}

std::unique_ptr<Store> make_store(const StoreLocation& location, const DataDirectory& directory) {
    if (location.kind == StoreLocation::Kind::Postgres) {
        PostgresStore::make_schema(location.uri);
        return std::make_unique<PostgresStore>(location.uri);
    }
    return std::make_unique<SqliteStore>(directory.database());
}

void discard_store(const StoreLocation& location) {
    if (location.kind == StoreLocation::Kind::Postgres) PostgresStore::drop_schema(location.uri);
}

std::unique_ptr<Store> open_store(const StoreLocation& location, const DataDirectory& directory,
                                  StoreUse use) {
    if (location.kind == StoreLocation::Kind::Postgres)
        return std::make_unique<PostgresStore>(location.uri);
    try {
        // Writing is tried first even for StoreUse::ReadOnly; only StoreIsReadOnly leads to the
        // second attempt, and other exceptions reach the caller.
        return std::make_unique<SqliteStore>(directory.database());
    } catch (const StoreIsReadOnly&) {
        if (use == StoreUse::Change) throw;
        return std::make_unique<SqliteStore>(directory.database(), SqliteAccess::ReadOnly);
    }
}

}  // namespace server
