#include "catalog.h"

#include <cstring>

#include "content_name.h"
#include "crypto/md5.h"
#include "file_text.h"
#include "header_decoder.h"
#include "hex_text.h"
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

template <typename T>
bool field(const nlohmann::json& object, const char* name, T* value, std::string* error, const std::string& where) {
    const auto found = object.find(name);
    if (found == object.end()) return true;
    try {
        *value = found->get<T>();
        return true;
    } catch (const nlohmann::json::exception&) {
        *error = where + ": \"" + name + "\" has the wrong type";
        return false;
    }
}

bool required(const nlohmann::json& object, const char* name, std::string* error, const std::string& where) {
    if (object.contains(name)) return true;
    *error = where + ": \"" + name + "\" is missing";
    return false;
}

bool apply_applications(Store& store, const nlohmann::json& list, std::string* error) {
    for (const nlohmann::json& entry : list) {
        const std::string where = "applications entry " + entry.dump();
        Application application;
        if (!entry.is_object() || !required(entry, "id", error, where) ||
            !field(entry, "id", &application.id, error, where) || !field(entry, "name", &application.name, error, where) ||
            !field(entry, "enabled", &application.enabled, error, where) ||
            !field(entry, "script", &application.script, error, where)) {
            if (error->empty()) *error = where + ": not an object";
            return false;
        }
        if (application.id == 0) {
            *error = where + ": the application id 0 is not one a client can send";
            return false;
        }
        store.put_application(application);
    }
    return true;
}

bool apply_contents(const DataDirectory& directory, Store& store, const nlohmann::json& list,
                    const std::filesystem::path& base, int64_t now, std::string* error) {
    for (const nlohmann::json& entry : list) {
        const std::string where = "contents entry " + entry.dump();
        std::string name;
        std::string file;
        if (!entry.is_object() || !required(entry, "name", error, where) || !required(entry, "file", error, where) ||
            !field(entry, "name", &name, error, where) || !field(entry, "file", &file, error, where)) {
            if (error->empty()) *error = where + ": not an object";
            return false;
        }
        if (!add_content(directory, store, base / file, name, now, error)) return false;
    }
    return true;
}

bool apply_campaigns(Store& store, const nlohmann::json& list, std::string* error) {
    for (const nlohmann::json& entry : list) {
        const std::string where = "campaigns entry " + entry.dump();
        Campaign campaign;
        if (!entry.is_object() || !required(entry, "app", error, where) || !required(entry, "content", error, where) ||
            !field(entry, "id", &campaign.id, error, where) || !field(entry, "name", &campaign.name, error, where) ||
            !field(entry, "app", &campaign.app, error, where) ||
            !field(entry, "content", &campaign.content, error, where) ||
            !field(entry, "weight", &campaign.weight, error, where) ||
            !field(entry, "start", &campaign.start, error, where) || !field(entry, "end", &campaign.end, error, where) ||
            !field(entry, "cap_per_day", &campaign.cap_per_day, error, where) ||
            !field(entry, "min_size", &campaign.min_size, error, where) ||
            !field(entry, "min_time", &campaign.min_time, error, where)) {
            if (error->empty()) *error = where + ": not an object";
            return false;
        }
        if (add_campaign(store, campaign, error) == 0) {
            *error = where + ": " + *error;
            return false;
        }
    }
    return true;
}

}  // namespace

bool add_content(const DataDirectory& directory, Store& store, const std::filesystem::path& file,
                 const std::string& name, int64_t now, std::string* error) {
    if (!is_content_name(name)) {
        *error = "'" + name + "' is no content name (letters, digits, '.', '-', '_'; at most 64; no leading '.')";
        return false;
    }
    const auto bytes = read_file_text(file);
    if (!bytes) {
        *error = "cannot read " + file.string();
        return false;
    }
    if (!replace_file(directory.content() / name, *bytes)) {
        *error = "cannot write " + (directory.content() / name).string();
        return false;
    }
    store.put_content({name, static_cast<int64_t>(bytes->size()), md5_hex(*bytes), now});
    return true;
}

int32_t add_campaign(Store& store, const Campaign& campaign, std::string* error) {
    if (!store.application(campaign.app)) {
        *error = "no application " + std::to_string(campaign.app);
    } else if (!store.content(campaign.content)) {
        *error = "no content '" + campaign.content + "'";
    } else if (campaign.weight < 1) {
        *error = "the weight must be at least 1";
    } else if (campaign.cap_per_day < 0 || campaign.min_time < 0 || campaign.min_size < 0 || campaign.min_size > 100) {
        *error = "cap_per_day and min_time must not be negative, min_size is a percentage";
    } else if (campaign.start != 0 && campaign.end != 0 && campaign.end <= campaign.start) {
        *error = "the campaign ends before it starts";
    } else {
        Campaign named = campaign;
        if (named.name.empty()) named.name = "campaign for " + campaign.content;
        return store.put_campaign(named);
    }
    return 0;
}

bool publish_package(const DataDirectory& directory, Store& store, const pack::SigningKey& key,
                     const std::filesystem::path& file, int32_t script, std::string* error) {
    const auto bytes = read_file_text(file);
    if (!bytes) {
        *error = "cannot read " + file.string();
        return false;
    }
    const pack::Bytes raw(bytes->begin(), bytes->end());
    pack::DecodedHeader header;
    if (!pack::decode_header(raw, key.modulus, key.public_exponent, &header, error)) return false;
    if (!header.text_terminated || !attribute(header.text, "checksum") || !attribute(header.text, "rc4key")) {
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

bool apply_catalog(const DataDirectory& directory, Store& store, const nlohmann::json& catalog,
                   const std::filesystem::path& base, int64_t now, std::string* error) {
    if (!catalog.is_object()) {
        *error = "the catalog is not a JSON object";
        return false;
    }
    for (const auto& [name, value] : catalog.items()) {
        if (name != "applications" && name != "contents" && name != "campaigns") {
            *error = "unknown member \"" + name + "\" (applications, contents, campaigns)";
            return false;
        }
        if (!value.is_array()) {
            *error = "\"" + name + "\" is not a list";
            return false;
        }
    }
    const nlohmann::json none = nlohmann::json::array();
    return apply_applications(store, catalog.value("applications", none), error) &&
           apply_contents(directory, store, catalog.value("contents", none), base, now, error) &&
           apply_campaigns(store, catalog.value("campaigns", none), error);
}

bool read_server_key(const DataDirectory& directory, pack::SigningKey* key, std::string* error) {
    const auto pem = read_file_text(directory.signing_key());
    if (!pem) {
        *error = "cannot read " + directory.signing_key().string() + " (is this a data directory made by init?)";
        return false;
    }
    return pack::read_signing_key_pem(*pem, key, error);
}

}  // namespace server
