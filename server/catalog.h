// Changing what a server offers: applications, contents, campaigns and packages, from the
// subcommands and from a declarative file alike. Each entry is checked before it is stored; on a
// bad one the functions stop there and say what is wrong in error.
#ifndef CORVANE_SERVER_CATALOG_H
#define CORVANE_SERVER_CATALOG_H

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "data_directory.h"
#include "signing_key.h"
#include "store.h"

namespace server {

// Copies the file into the content folder under the name (letters, digits, ".", "-", "_").
bool add_content(const DataDirectory& directory, Store& store, const std::filesystem::path& file,
                 const std::string& name, int64_t now, std::string* error);

// Checks that the content is known and the numbers make sense; returns the campaign's id, 0 on error.
int32_t add_campaign(Store& store, const Campaign& campaign, std::string* error);

// Installs a package file as the script: its header must open with the server's key, and its
// timestamp becomes the package's Last-Modified.
bool publish_package(const DataDirectory& directory, Store& store, const pack::SigningKey& key,
                     const std::filesystem::path& file, int32_t script, std::string* error);

// {"applications": [...], "contents": [...], "campaigns": [...]}; content files are named
// relative to base. Applied in that order.
bool apply_catalog(const DataDirectory& directory, Store& store, const nlohmann::json& catalog,
                   const std::filesystem::path& base, int64_t now, std::string* error);

// The server's signing key from the data directory.
bool read_server_key(const DataDirectory& directory, pack::SigningKey* key, std::string* error);

}  // namespace server

#endif
