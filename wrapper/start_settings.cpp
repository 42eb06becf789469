#include "wrapper/start_settings.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "core/log.h"
#include "platform/files.h"
#include "platform/host_places.h"

namespace {

// Far above any sensible file: a larger one is not a settings file.
constexpr std::size_t kMaxSettingsFileBytes = 64 * 1024;
constexpr uint32_t kInfo = ORV_LOG_SESSION;
constexpr uint32_t kError = ORV_LOG_SESSION | ORV_LOG_ERROR;

// The file's bytes; none when it does not exist or cannot be used, and then *unusable says why
// when it is there.
std::optional<std::string> read_settings_file(const std::u16string& path, const char** unusable) {
    std::FILE* file = platform::open_wide(path.c_str(), "rb");
    if (file == nullptr) return std::nullopt;
    std::string text(kMaxSettingsFileBytes + 1, '\0');
    const std::size_t read = std::fread(text.data(), 1, text.size(), file);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed || read > kMaxSettingsFileBytes) {
        *unusable = failed ? "settings: corvane.ini cannot be read: not used"
                           : "settings: corvane.ini is larger than 64 KiB: not used";
        return std::nullopt;
    }
    text.resize(read);
    return text;
}

const char* start_failure_reason(int32_t result) {
    switch (result) {
        case ORV_ERR_CACHE_DIR:
            return "the cache folder cannot be found or made writable (see the line before)";
        case ORV_ERR_NETWORK:
            return "no valid client script package: none in the cache folder and none from the session server";
        case ORV_ERR_DISABLED:
            return "the session server disabled the client for this application";
        case ORV_ERR_NO_MEMORY:
            return "out of memory";
        case ORV_ERR_SCRIPT:
            return "the client script failed in its start (see the lines before)";
        case 1:
            return "the client script package cannot be run (see the lines before)";
        default:
            return "see the lines before";
    }
}

// Why a start that succeeded runs offline; none when it found its server.
const char* offline_reason(const ORVINTERNAL* internal) {
    if (internal == nullptr) return nullptr;
    if (internal->sdk_state == ORV_STATE_OFFLINE) return "did not answer";
    // A reply that was no answer leaves the session without its servers: it runs as if offline.
    if (internal->media_server[0] == '\0') return "replied without a session";
    return nullptr;
}

}  // namespace

StartSettings load_start_settings() {
    StartSettings start;
    const std::u16string folder = platform::own_module_folder();
    std::optional<std::string> text;
    const char* unusable = nullptr;
    if (!folder.empty()) {
        start.file_path = folder + u"/" + kSettingsFileName;
        text = read_settings_file(start.file_path, &unusable);
        start.file_found = text.has_value();
    }
    start.reading = read_client_settings({std::move(text), folder, platform::environment_value});
    if (unusable != nullptr) start.reading.refusals.insert(start.reading.refusals.begin(), unusable);
    return start;
}

void apply_client_settings(ORVSESSION* session, const ClientSettings& settings) {
    session->app_id = settings.app_id;
    std::fill(std::begin(session->cache_dir), std::end(session->cache_dir), u'\0');
    std::copy_n(settings.cache_dir.begin(),
                std::min(settings.cache_dir.size(), std::size(session->cache_dir) - 1), session->cache_dir);
    std::memset(session->server, 0, sizeof session->server);
    std::memcpy(session->server, settings.server.data(),
                std::min(settings.server.size(), sizeof session->server - 1));
    session->port = settings.port;
    session->debug_level = settings.log_level;
}

void log_start_settings(ORVSESSION* session, const StartSettings& start, const ClientSettings& settings) {
    for (const std::string& refusal : start.reading.refusals) {
        sdk_log(session, kError, "wrapper: %s", refusal.c_str());
    }
    char sources[platform::kMaxPathUnits * 3 + 256];
    int used = std::snprintf(sources, sizeof sources, "%s%s",
                             start.file_path.empty() ? "the library's folder is unknown: no settings file"
                             : start.file_found      ? "settings file "
                                                     : "no settings file ",
                             utf8_of(start.file_path).c_str());
    for (const char* variable : start.reading.taken_from_environment) {
        if (used < 0 || static_cast<std::size_t>(used) >= sizeof sources) break;
        used += std::snprintf(sources + used, sizeof sources - static_cast<std::size_t>(used), ", %s",
                              variable);
    }
    sdk_log(session, kInfo, "wrapper: start: %s", sources);
    sdk_log(session, kInfo,
            "wrapper: start: application %u, cache folder %s, session server %s:%u, consent %s, "
            "log level %s",
            static_cast<unsigned>(settings.app_id),
            utf8_of(platform::absolute_path(settings.cache_dir)).c_str(), settings.server.c_str(),
            static_cast<unsigned>(settings.port), settings.consent ? "yes" : "no",
            log_level_name(settings.log_level));
}

void log_start_outcome(ORVSESSION* session, int32_t result) {
    if (result != ORV_OK) {
        sdk_log(session, kError,
                "wrapper: start failed (%d): %s; every cell gets nothing until the next start",
                static_cast<int>(result), start_failure_reason(result));
        return;
    }
    if (const char* offline = offline_reason(session->internal)) {
        sdk_log(session, kInfo,
                "wrapper: start: offline: the session server %.15s:%u %s; cells get what the cache "
                "holds and impressions wait in it",
                session->server, static_cast<unsigned>(session->port), offline);
        return;
    }
    sdk_log(session, kInfo, "wrapper: start: online with the session server %.15s:%u", session->server,
            static_cast<unsigned>(session->port));
}

void log_unstarted_load(ORVSESSION* session, int32_t result) {
    if (result == kNoStartServed) {
        sdk_log(session, kError,
                "wrapper: a cell gets nothing: no session runs (its load came before "
                "StartSession or after StopSession)");
        return;
    }
    sdk_log(session, kError, "wrapper: a cell gets nothing: the session did not start (%d): %s",
            static_cast<int>(result), start_failure_reason(result));
}
