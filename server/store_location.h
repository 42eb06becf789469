// Where a server's store is: the SQLite file inside its data directory (the default, "sqlite:"),
// or a PostgreSQL database that several server processes share ("postgresql://..." or
// "postgres://...", a libpq URI).
#ifndef CORVANE_SERVER_STORE_LOCATION_H
#define CORVANE_SERVER_STORE_LOCATION_H

#include <memory>
#include <optional>
#include <string>

#include "data_directory.h"
#include "store.h"

namespace server {

struct StoreLocation {
    enum class Kind { Sqlite, Postgres };
    Kind kind = Kind::Sqlite;
    std::string uri;  // the libpq URI; empty for SQLite
};

// Nothing (and the reason) for a text that names neither.
std::optional<StoreLocation> parse_store_location(const std::string& text, std::string* error);

// Whether init has made a server there.
bool store_holds_server(const StoreLocation& location, const DataDirectory& directory);
// Makes an empty store there (init) and opens it.
std::unique_ptr<Store> make_store(const StoreLocation& location, const DataDirectory& directory);
// Removes what make_store made outside the data directory (a failed init's tables).
void discard_store(const StoreLocation& location);
// Opens a store that init made, bringing its schema up to date; StoreIsReadOnly when it cannot be
// written. For reading only, an embedded store on read-only media is opened as it is.
enum class StoreUse { Change, ReadOnly };
std::unique_ptr<Store> open_store(const StoreLocation& location, const DataDirectory& directory,
                                  StoreUse use = StoreUse::Change);

}  // namespace server

#endif
