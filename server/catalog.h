// Changing what a server offers: applications, contents, campaigns and packages, from the
// subcommands and from a declarative file alike. Each entry is checked before it is stored; on a
// bad one the functions stop there and say what is wrong in error.
#ifndef CORVANE_SERVER_CATALOG_H
#define CORVANE_SERVER_CATALOG_H

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "data_directory.h"
#include "pack/signing_key.h"
#include "store.h"

namespace server {

// Copies the file into the content folder under the name (letters, digits, ".", "-", "_").
bool add_content(const DataDirectory& directory, Store& store, const std::filesystem::path& file,
                 const std::string& name, int64_t now, std::string* error);

// A campaign's whole numbers and their ranges, by their keys in a catalog file (the campaign
// command's options are the same names with "-" for "_" and "--" in front).
struct KeyRange {
    const char* key;
    int64_t minimum;
    int64_t maximum;
};
// Applications, scripts and campaigns are numbered from 1 (a campaign's id 0 asks for a new one).
inline constexpr int64_t kFirstId = 1;
inline constexpr KeyRange kCampaignNumbers[] = {
    {"id", 0, INT32_MAX},       {"app", kFirstId, INT32_MAX}, {"weight", 1, INT32_MAX},
    {"start", 0, INT64_MAX},    {"end", 0, INT64_MAX},        {"cap_per_day", 0, INT32_MAX},
    {"min_time", 0, INT32_MAX},
};
// min_size, in percent of the screen.
inline constexpr double kMaxMinSize = 100;

// The range of the key in kCampaignNumbers.
const KeyRange& campaign_number(std::string_view key);

// The campaign's numbers within their ranges; false and the key's name in error otherwise.
bool campaign_in_range(const Campaign& campaign, std::string* error);

// Checks the numbers, that the content is known and the times in order; returns the campaign's id,
// 0 on error.
int32_t add_campaign(Store& store, const Campaign& campaign, std::string* error);

// Whether a package is published as the script an application names; false and why otherwise.
bool script_published(Store& store, int32_t script, std::string* error);

// Installs a package file as the script: its header must open with the server's key, and its
// timestamp becomes the package's Last-Modified.
bool publish_package(const DataDirectory& directory, Store& store, const pack::SigningKey& key,
                     const std::filesystem::path& file, int32_t script, std::string* error);

// {"applications": [...], "contents": [...], "campaigns": [...]}; content files are named
// relative to base. Applied in that order, up to the first entry that is refused: an unknown or
// missing key or a value of the wrong type or out of its range (kBadKey), or an entry the store
// cannot take (kBadEntry), which error names.
enum class CatalogOutcome { kApplied, kBadKey, kBadEntry };
CatalogOutcome apply_catalog(const DataDirectory& directory, Store& store, const nlohmann::json& catalog,
                             const std::filesystem::path& base, int64_t now, std::string* error);

// The server's signing key from the data directory.
bool read_server_key(const DataDirectory& directory, pack::SigningKey* key, std::string* error);

}  // namespace server

#endif
