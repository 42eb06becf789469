#include "wrapper/client_settings.h"

#include <cstdarg>
#include <cstdio>
#include <string_view>

#include "core/log.h"
#include "corvane/build_settings.h"
#include "modules/utf16_to_utf8.h"
#include "platform/files.h"
#include "platform/utf8.h"

namespace {

constexpr uint32_t kDefaultAppId = 317;
constexpr char16_t kDefaultCacheDir[] = u"../Download/";
// The session record's cache_dir field holds 512 units with its terminator.
constexpr std::size_t kMaxCacheDirUnits = 511;
constexpr std::size_t kMaxLogFileUnits = platform::kMaxPathUnits - 1;
// The session record's server field holds 16 characters with its terminator.
constexpr std::size_t kMaxServerLength = 15;
// A value quoted back in a log line is cut here: the line must stay readable.
constexpr std::size_t kMaxQuotedLength = 80;

// Where a value came from: relative paths of the file start from its folder, those of the
// environment from the working directory, as a shell's do.
struct Origin {
    std::u16string folder;
};

std::string_view trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Printable ASCII only, and cut, so that no value can break or flood a log line.
struct Quoted {
    char text[kMaxQuotedLength + 8];
};

Quoted quoted(std::string_view value) {
    Quoted out{};
    std::size_t at = 0;
    out.text[at++] = '"';
    for (std::size_t i = 0; i < value.size() && i < kMaxQuotedLength; ++i) {
        const auto c = static_cast<unsigned char>(value[i]);
        out.text[at++] = c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
    }
    if (value.size() > kMaxQuotedLength) {
        for (int dot = 0; dot < 3; ++dot) out.text[at++] = '.';
    }
    out.text[at] = '"';
    return out;
}

void refuse(std::vector<std::string>* refusals, const char* format, ...) CORVANE_PRINTF_FORMAT(2, 3);

void refuse(std::vector<std::string>* refusals, const char* format, ...) {
    char line[512];
    va_list values;
    va_start(values, format);
    std::vsnprintf(line, sizeof line, format, values);
    va_end(values);
    refusals->emplace_back(line);
}

std::optional<uint32_t> whole_number(std::string_view text, uint32_t minimum, uint32_t maximum) {
    if (text.empty() || text.size() > 10) return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    if (value < minimum || value > maximum) return std::nullopt;
    return static_cast<uint32_t>(value);
}

// Strict UTF-8: a path that does not decode would name some other file.
std::optional<std::u16string> utf16_of(std::string_view text) {
    const std::string zero_terminated(text);
    std::u16string out;
    const auto* at = reinterpret_cast<const unsigned char*>(zero_terminated.c_str());
    while (*at != '\0') {
        const char32_t code_point = platform::decode_utf8(at);
        if (code_point == platform::kReplacementCharacter) return std::nullopt;
        char16_t units[2];
        out.append(units, units + platform::encode_utf16(code_point, units));
    }
    return out;
}

bool is_absolute(const std::u16string& path) {
    if (!path.empty() && (path[0] == u'/' || path[0] == u'\\')) return true;
    return path.size() >= 2 && path[1] == u':';
}

// The path as the session takes it, or a reason it cannot be one (too_long names the limit).
std::optional<std::u16string> path_value(std::string_view text, const Origin& origin, std::size_t max_units,
                                         const char* too_long, const char** why) {
    // A zero byte (a binary file, say) would end the name there: the rest would go unseen.
    if (text.find('\0') != std::string_view::npos) {
        *why = "it holds a zero byte";
        return std::nullopt;
    }
    std::optional<std::u16string> path = utf16_of(text);
    if (!path) {
        *why = "not UTF-8";
        return std::nullopt;
    }
    if (!origin.folder.empty() && !is_absolute(*path)) *path = origin.folder + u"/" + *path;
    if (path->size() > max_units) {
        *why = too_long;
        return std::nullopt;
    }
    return path;
}

// The settings being read, and whether a log level was named (a log file without one gets the
// lines that explain a session).
struct Draft {
    ClientSettings settings;
    bool level_given = false;
};

using Take = bool (*)(std::string_view value, const Origin& origin, Draft* draft, const char** why);

bool take_app_id(std::string_view value, const Origin&, Draft* draft, const char** why) {
    // The handshake sends the id as a signed 32-bit number, and 0 is no application.
    const std::optional<uint32_t> id = whole_number(value, 1, 2147483647);
    if (!id) {
        *why = "not a whole number from 1 to 2147483647";
        return false;
    }
    draft->settings.app_id = *id;
    return true;
}

bool take_cache_dir(std::string_view value, const Origin& origin, Draft* draft, const char** why) {
    std::optional<std::u16string> path =
        path_value(value, origin, kMaxCacheDirUnits, "longer than 511 UTF-16 units", why);
    if (!path) return false;
    draft->settings.cache_dir = std::move(*path);
    return true;
}

bool take_server(std::string_view value, const Origin&, Draft* draft, const char** why) {
    const std::size_t colon = value.rfind(':');
    const std::string_view host = value.substr(0, colon);
    uint16_t port = CORVANE_DEFAULT_PORT;
    if (colon != std::string_view::npos) {
        const std::optional<uint32_t> number = whole_number(value.substr(colon + 1), 1, 65535);
        if (!number) {
            *why = "its port is not a whole number from 1 to 65535";
            return false;
        }
        port = static_cast<uint16_t>(*number);
    }
    const bool host_characters_fit =
        host.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-") ==
        std::string_view::npos;
    if (host.empty() || host.size() > kMaxServerLength || !host_characters_fit) {
        *why =
            "not an address or host name of at most 15 letters, digits, dots and dashes, with an optional :port";
        return false;
    }
    draft->settings.server = std::string(host);
    draft->settings.port = port;
    return true;
}

bool take_log_file(std::string_view value, const Origin& origin, Draft* draft, const char** why) {
    std::optional<std::u16string> path =
        path_value(value, origin, kMaxLogFileUnits, "longer than 1023 UTF-16 units", why);
    if (!path) return false;
    draft->settings.log_file = std::move(*path);
    return true;
}

bool take_log_level(std::string_view value, const Origin&, Draft* draft, const char** why) {
    static constexpr struct {
        const char* name;
        uint32_t level;
    } kLevels[] = {{"none", kLogLevelNone},
                   {"errors", kLogLevelErrors},
                   {"info", kLogLevelInfo},
                   {"all", kLogLevelAll}};
    const std::string name = lower(value);
    for (const auto& level : kLevels) {
        if (name == level.name) {
            draft->settings.log_level = level.level;
            draft->level_given = true;
            return true;
        }
    }
    *why = "not one of none, errors, info, all";
    return false;
}

bool take_consent(std::string_view value, const Origin&, Draft* draft, const char** why) {
    const std::string answer = lower(value);
    if (answer != "yes" && answer != "no") {
        *why = "neither yes nor no";
        return false;
    }
    draft->settings.consent = answer == "yes";
    return true;
}

struct Key {
    const char* name;
    const char* variable;
    Take take;
};

constexpr Key kKeys[] = {
    {"app_id", "CORVANE_APP_ID", take_app_id},          {"cache_dir", "CORVANE_CACHE_DIR", take_cache_dir},
    {"server", "CORVANE_SERVER", take_server},          {"log_file", "CORVANE_LOG_FILE", take_log_file},
    {"log_level", "CORVANE_LOG_LEVEL", take_log_level}, {"consent", "CORVANE_CONSENT", take_consent},
};

const Key* key_named(std::string_view name) {
    const std::string wanted = lower(name);
    for (const Key& key : kKeys) {
        if (wanted == key.name) return &key;
    }
    return nullptr;
}

// Editors on Windows offer "Unicode" (UTF-16) as a way to save: read as UTF-8, every line of such
// a file would be refused for its zero bytes with no word of why. Known by its byte order mark, or
// without one by a zero in every other byte, as text of Latin letters is in UTF-16.
bool is_utf16(std::string_view text) {
    if (text.substr(0, 2) == "\xFF\xFE" || text.substr(0, 2) == "\xFE\xFF") return true;
    if (text.size() < 2) return false;
    bool even_all_zero = true;
    bool odd_all_zero = true;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\0') continue;
        if (i % 2 == 0) {
            even_all_zero = false;
        } else {
            odd_all_zero = false;
        }
    }
    return even_all_zero || odd_all_zero;
}

void read_file(const std::string& text, const Origin& origin, Draft* draft,
               std::vector<std::string>* refusals) {
    std::string_view rest(text);
    if (is_utf16(rest)) {
        refuse(refusals, "settings: corvane.ini is UTF-16 text: not used; save it as UTF-8");
        return;
    }
    if (rest.substr(0, 3) == "\xEF\xBB\xBF") rest.remove_prefix(3);
    int number = 0;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = trimmed(rest.substr(0, end));
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        ++number;
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            refuse(refusals, "settings: corvane.ini line %d: %s refused: not a \"key = value\" line",
                   number, quoted(line).text);
            continue;
        }
        const std::string_view name = trimmed(line.substr(0, equals));
        const std::string_view value = trimmed(line.substr(equals + 1));
        const Key* key = key_named(name);
        if (key == nullptr) {
            refuse(refusals, "settings: corvane.ini line %d: unknown key %s refused", number,
                   quoted(name).text);
            continue;
        }
        const char* why = "";
        if (!value.empty() && !key->take(value, origin, draft, &why)) {
            refuse(refusals, "settings: corvane.ini line %d: %s %s refused: %s", number, key->name,
                   quoted(value).text, why);
        }
    }
}

}  // namespace

ClientSettings default_client_settings() {
    return ClientSettings{
        .app_id = kDefaultAppId,
        .cache_dir = kDefaultCacheDir,
        .server = CORVANE_DEFAULT_SERVER,
        .port = CORVANE_DEFAULT_PORT,
        .log_file = {},
        .log_level = kLogLevelNone,
        .consent = true,
    };
}

SettingsReading read_client_settings(const SettingsSources& sources) {
    SettingsReading reading;
    Draft draft{default_client_settings()};
    if (sources.file_text)
        read_file(*sources.file_text, Origin{sources.file_folder}, &draft, &reading.refusals);
    for (const Key& key : kKeys) {
        const std::optional<std::string> value =
            sources.environment != nullptr ? sources.environment(key.variable) : std::nullopt;
        // Blanks alone count as unset, as an empty value in the file does: taken, an empty cache
        // folder would put the cache at the root of the file system.
        const std::string_view given = value ? trimmed(*value) : std::string_view{};
        if (given.empty()) continue;
        const char* why = "";
        if (key.take(given, Origin{}, &draft, &why)) {
            reading.taken_from_environment.push_back(key.variable);
        } else {
            refuse(&reading.refusals, "settings: %s %s refused: %s", key.variable, quoted(*value).text,
                   why);
        }
    }
    if (!draft.level_given && !draft.settings.log_file.empty()) draft.settings.log_level = kLogLevelInfo;
    reading.settings = std::move(draft.settings);
    return reading;
}

const char* log_level_name(uint32_t level) {
    switch (level) {
        case kLogLevelNone:
            return "none";
        case kLogLevelErrors:
            return "errors";
        case kLogLevelInfo:
            return "info";
        case kLogLevelAll:
            return "all";
        default:
            return "custom";
    }
}

std::string utf8_of(const std::u16string& text) {
    std::string out(text.size() * kUtf8BytesPerUnit, '\0');
    out.resize(utf16_to_utf8(text.data(), text.size(), out.data()));
    return out;
}
