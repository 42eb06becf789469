// What a game sets without rebuilding the library: a settings file beside the library, with
// environment variables over it for development. Read at every start; what is absent or refused
// keeps the built-in value, so a game that knows nothing of them runs as it always has.
#ifndef CORVANE_WRAPPER_CLIENT_SETTINGS_H
#define CORVANE_WRAPPER_CLIENT_SETTINGS_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "corvane/records.h"

inline constexpr char16_t kSettingsFileName[] = u"corvane.ini";

// Log levels a game names; each is the mask of the session's debug_level.
inline constexpr uint32_t kLogLevelNone = 0;
inline constexpr uint32_t kLogLevelErrors = ORV_LOG_ERROR;
inline constexpr uint32_t kLogLevelInfo = ORV_LOG_ERROR | ORV_LOG_SESSION;
inline constexpr uint32_t kLogLevelAll = ORV_LOG_ERROR | ORV_LOG_SESSION | ORV_LOG_NET;

struct ClientSettings {
    uint32_t app_id;
    // As the session takes it: relative paths are relative to the working directory.
    std::u16string cache_dir;
    std::string server;
    uint16_t port;
    // Empty: no log file.
    std::u16string log_file;
    // The session's debug_level.
    uint32_t log_level;
    // Whether the player agreed to an identifier that outlives the session.
    bool consent;
};

ClientSettings default_client_settings();

struct SettingsSources {
    // The settings file's bytes; none when there is no file.
    std::optional<std::string> file_text;
    // Where the file is (for the log) and what its relative paths start from.
    std::u16string file_folder;
    // The process's environment; none for a variable that is unset.
    std::optional<std::string> (*environment)(const char* name);
};

struct SettingsReading {
    ClientSettings settings;
    // One log line per value refused (each then counts as absent).
    std::vector<std::string> refusals;
    // The environment variables that were taken, for the log.
    std::vector<const char*> taken_from_environment;
};

// Environment over file over built-in value, key by key.
SettingsReading read_client_settings(const SettingsSources& sources);

// The texts the log uses for what the settings hold.
const char* log_level_name(uint32_t level);
std::string utf8_of(const std::u16string& text);

#endif
