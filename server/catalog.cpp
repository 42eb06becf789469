#include "catalog.h"

#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

#include "content_name.h"
#include "crypto/md5.h"
#include "file_text.h"
#include "pack/header_decoder.h"
#include "pack/hex_text.h"
#include "package/package_tag.h"
#include "query_text.h"

namespace server {
namespace {

std::string md5_hex(std::string_view bytes) {
    Md5Context context;
    MD5Init(&context);
    MD5Update(&context, bytes.data(), static_cast<int32_t>(bytes.size()));
    uint8_t digest[kMd5DigestSize];
    MD5Final(digest, &context);
    return pack::to_hex(digest, sizeof digest);
}

// The header's attribute, or nothing.
std::optional<std::string> attribute(std::string header_text, const char* name) {
    PackageTag tag;
    if (!tag_parse(header_text.data(), &tag)) return std::nullopt;
    const char* value = tag_attribute(&tag, name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

// One entry of a catalog list while it is read: every failure names the entry and the key.
struct Entry {
    const nlohmann::json& json;
    std::string where;
    std::string* error;

    bool fail(const std::string& text) const {
        *error = where + ": " + text;
        return false;
    }
};

std::string quoted(const std::string& key) { return "\"" + key + "\""; }

// An object whose keys are all among the known ones and hold the required ones.
bool keys_known(const Entry& entry, std::initializer_list<const char*> known,
                std::initializer_list<const char*> required) {
    if (!entry.json.is_object()) return entry.fail("not an object");
    std::string names;
    for (const char* name : known) names += std::string(names.empty() ? "" : ", ") + name;
    for (const auto& item : entry.json.items()) {
        bool found = false;
        for (const char* name : known) found = found || item.key() == name;
        if (!found) return entry.fail("unknown key " + quoted(item.key()) + " (" + names + ")");
    }
    for (const char* name : required) {
        if (!entry.json.contains(name)) return entry.fail(quoted(name) + " is missing");
    }
    return true;
}

template <typename T>
bool typed(const Entry& entry, const char* key, bool (nlohmann::json::*is)() const noexcept,
           const char* type, T* value) {
    const auto found = entry.json.find(key);
    if (found == entry.json.end()) return true;
    if (!((*found).*is)()) return entry.fail(quoted(key) + " must be " + type + ", not " + found->dump());
    *value = found->get<T>();
    return true;
}

bool text(const Entry& entry, const char* key, std::string* value) {
    return typed(entry, key, &nlohmann::json::is_string, "a text", value);
}

bool flag(const Entry& entry, const char* key, bool* value) {
    return typed(entry, key, &nlohmann::json::is_boolean, "true or false", value);
}

template <typename T>
bool whole(const Entry& entry, const KeyRange& range, T* value) {
    const auto found = entry.json.find(range.key);
    if (found == entry.json.end()) return true;
    // The parser keeps a number without a sign as unsigned, which may lie beyond int64_t.
    const bool fits = found->is_number_unsigned()
                          ? found->get<uint64_t>() <= static_cast<uint64_t>(range.maximum) &&
                                static_cast<int64_t>(found->get<uint64_t>()) >= range.minimum
                          : found->is_number_integer() && found->get<int64_t>() >= range.minimum &&
                                found->get<int64_t>() <= range.maximum;
    if (!fits) {
        return entry.fail(quoted(range.key) + " must be a whole number from " +
                          std::to_string(range.minimum) + " to " + std::to_string(range.maximum) +
                          ", not " + found->dump());
    }
    *value = static_cast<T>(found->get<int64_t>());
    return true;
}

bool percentage(const Entry& entry, const char* key, double* value) {
    const auto found = entry.json.find(key);
    if (found == entry.json.end()) return true;
    if (!found->is_number() || !(found->get<double>() >= 0 && found->get<double>() <= kMaxMinSize)) {
        return entry.fail(quoted(key) + " must be a percentage from 0 to 100, not " + found->dump());
    }
    *value = found->get<double>();
    return true;
}

bool read_application(const Entry& entry, Application* application) {
    constexpr KeyRange kId{"id", kFirstId, INT32_MAX};
    constexpr KeyRange kScript{"script", kFirstId, INT32_MAX};
    return keys_known(entry, {"id", "name", "enabled", "script"}, {"id"}) &&
           whole(entry, kId, &application->id) && text(entry, "name", &application->name) &&
           flag(entry, "enabled", &application->enabled) && whole(entry, kScript, &application->script);
}

bool read_content(const Entry& entry, std::string* name, std::string* file) {
    if (!keys_known(entry, {"name", "file"}, {"name", "file"}) || !text(entry, "name", name) ||
        !text(entry, "file", file)) {
        return false;
    }
    if (!is_content_name(*name)) return entry.fail("\"name\": " + content_name_rule(*name));
    return true;
}

bool read_campaign(const Entry& entry, Campaign* campaign) {
    return keys_known(entry,
                      {"id", "name", "app", "content", "weight", "start", "end", "cap_per_day", "min_size",
                       "min_time"},
                      {"app", "content"}) &&
           whole(entry, campaign_number("id"), &campaign->id) && text(entry, "name", &campaign->name) &&
           whole(entry, campaign_number("app"), &campaign->app) &&
           text(entry, "content", &campaign->content) &&
           whole(entry, campaign_number("weight"), &campaign->weight) &&
           whole(entry, campaign_number("start"), &campaign->start) &&
           whole(entry, campaign_number("end"), &campaign->end) &&
           whole(entry, campaign_number("cap_per_day"), &campaign->cap_per_day) &&
           percentage(entry, "min_size", &campaign->min_size) &&
           whole(entry, campaign_number("min_time"), &campaign->min_time);
}

// Every entry of the list read into values; false at the first one that is not right.
template <typename Value, typename Read>
bool read_list(const char* list_name, const nlohmann::json& list, std::string* error, Read read,
               std::vector<Value>* values) {
    for (const nlohmann::json& json : list) {
        const Entry entry{json, std::string(list_name) + " entry " + json.dump(), error};
        Value value;
        if (!read(entry, &value)) return false;
        values->push_back(std::move(value));
    }
    return true;
}

struct ContentEntry {
    std::string name;
    std::string file;
    std::string where;
};

}  // namespace

bool add_content(const DataDirectory& directory, Store& store, const std::filesystem::path& file,
                 const std::string& name, int64_t now, std::string* error) {
    if (!is_content_name(name)) {
        *error = content_name_rule(name);
        return false;
    }
    const auto bytes = read_file_text(file);
    if (!bytes) {
        *error = unreadable(file);
        return false;
    }
    if (!replace_file(directory.content() / name, *bytes)) {
        *error = "cannot write " + (directory.content() / name).string();
        return false;
    }
    store.put_content({name, static_cast<int64_t>(bytes->size()), md5_hex(*bytes), now});
    return true;
}

const KeyRange& campaign_number(std::string_view key) {
    for (const KeyRange& range : kCampaignNumbers) {
        if (key == range.key) return range;
    }
    throw std::logic_error("no campaign number " + std::string(key));
}

bool campaign_in_range(const Campaign& campaign, std::string* error) {
    const std::pair<const char*, int64_t> numbers[] = {{"id", campaign.id},
                                                       {"app", campaign.app},
                                                       {"weight", campaign.weight},
                                                       {"start", campaign.start},
                                                       {"end", campaign.end},
                                                       {"cap_per_day", campaign.cap_per_day},
                                                       {"min_time", campaign.min_time}};
    for (const auto& [key, value] : numbers) {
        const KeyRange& range = campaign_number(key);
        if (value < range.minimum || value > range.maximum) {
            *error = std::string(key) + " must be from " + std::to_string(range.minimum) + " to " +
                     std::to_string(range.maximum) + ", not " + std::to_string(value);
            return false;
        }
    }
    if (!(campaign.min_size >= 0 && campaign.min_size <= kMaxMinSize)) {
        *error = "min_size must be a percentage from 0 to 100, not " + std::to_string(campaign.min_size);
        return false;
    }
    return true;
}

int32_t add_campaign(Store& store, const Campaign& campaign, std::string* error) {
    if (!campaign_in_range(campaign, error)) return 0;
    if (!store.application(campaign.app)) {
        *error = "no application " + std::to_string(campaign.app);
    } else if (!store.content(campaign.content)) {
        *error = "no content '" + campaign.content + "'";
    } else if (campaign.start != 0 && campaign.end != 0 && campaign.end <= campaign.start) {
        *error = "the campaign ends before it starts";
    } else {
        Campaign named = campaign;
        if (named.name.empty()) named.name = "campaign for " + campaign.content;
        return store.put_campaign(named);
    }
    return 0;
}

bool script_published(Store& store, int32_t script, std::string* error) {
    if (store.package(script)) return true;
    *error = "no package is published as script " + std::to_string(script) +
             " (corvane-server publish DIR FILE.sdb --script " + std::to_string(script) + " first)";
    return false;
}

bool publish_package(const DataDirectory& directory, Store& store, const pack::SigningKey& key,
                     const std::filesystem::path& file, int32_t script, std::string* error) {
    const auto bytes = read_file_text(file);
    if (!bytes) {
        *error = unreadable(file);
        return false;
    }
    const pack::Bytes raw(bytes->begin(), bytes->end());
    pack::DecodedHeader header;
    if (!pack::decode_header(raw, key.modulus, key.public_exponent, &header, error)) {
        *error = file.string() + " is not a package: " + *error;
        return false;
    }
    if (!header.text_terminated || !attribute(header.text, "checksum") ||
        !attribute(header.text, "rc4key")) {
        *error = file.string() + " is not a package signed with this server's key";
        return false;
    }
    const auto timestamp = parse_decimal(attribute(header.text, "timestamp").value_or("0"), 0, INT32_MAX);
    if (!timestamp) {
        *error = file.string() + ": the package's timestamp is not a decimal number";
        return false;
    }
    const std::string name = "script-" + std::to_string(script) + ".sdb";
    if (!replace_file(directory.packages() / name, *bytes)) {
        *error = "cannot write " + (directory.packages() / name).string();
        return false;
    }
    store.put_package({script, *timestamp, name});
    return true;
}

CatalogOutcome apply_catalog(const DataDirectory& directory, Store& store, const nlohmann::json& catalog,
                             const std::filesystem::path& base, int64_t now, std::string* error) {
    if (!catalog.is_object()) {
        *error = "the catalog is not a JSON object";
        return CatalogOutcome::kBadKey;
    }
    for (const auto& [name, value] : catalog.items()) {
        if (name != "applications" && name != "contents" && name != "campaigns") {
            *error = "unknown member \"" + name + "\" (applications, contents, campaigns)";
            return CatalogOutcome::kBadKey;
        }
        if (!value.is_array()) {
            *error = "\"" + name + "\" is not a list";
            return CatalogOutcome::kBadKey;
        }
    }
    // Read whole before anything is stored: a mistake in a key changes nothing.
    const nlohmann::json none = nlohmann::json::array();
    std::vector<Application> applications;
    std::vector<ContentEntry> contents;
    std::vector<std::pair<Campaign, std::string>> campaigns;
    const bool read = read_list("applications", catalog.value("applications", none), error,
                                read_application, &applications) &&
                      read_list(
                          "contents", catalog.value("contents", none), error,
                          [](const Entry& entry, ContentEntry* content) {
                              content->where = entry.where;
                              return read_content(entry, &content->name, &content->file);
                          },
                          &contents) &&
                      read_list(
                          "campaigns", catalog.value("campaigns", none), error,
                          [](const Entry& entry, std::pair<Campaign, std::string>* campaign) {
                              campaign->second = entry.where;
                              return read_campaign(entry, &campaign->first);
                          },
                          &campaigns);
    if (!read) return CatalogOutcome::kBadKey;
    for (const Application& application : applications) {
        if (!script_published(store, application.script, error)) {
            *error = "applications entry " + std::to_string(application.id) + ": \"script\": " + *error;
            return CatalogOutcome::kBadEntry;
        }
    }
    for (const Application& application : applications) store.put_application(application);
    for (const ContentEntry& content : contents) {
        if (!add_content(directory, store, base / content.file, content.name, now, error)) {
            *error = content.where + ": " + *error;
            return CatalogOutcome::kBadEntry;
        }
    }
    for (const auto& [campaign, where] : campaigns) {
        if (add_campaign(store, campaign, error) == 0) {
            *error = where + ": " + *error;
            return CatalogOutcome::kBadEntry;
        }
    }
    return CatalogOutcome::kApplied;
}

bool read_server_key(const DataDirectory& directory, pack::SigningKey* key, std::string* error) {
    const auto pem = read_file_text(directory.signing_key());
    if (!pem) {
        *error =
            "cannot read " + directory.signing_key().string() + " (is this a data directory made by init?)";
        return false;
    }
    // The key's own reason alone would not say which file it is about.
    if (!pack::read_signing_key_pem(*pem, key, error)) {
        *error = "the signing key " + directory.signing_key().string() + " is unusable: " + *error;
        return false;
    }
    return true;
}

}  // namespace server
