#include <cstdlib>
#include <cstring>
#include <iterator>

#include "corvane/api.h"
#include "corvane/build_settings.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "sdk/current_session.h"
#include "sdk/internal_record.h"
#include "sdk/log.h"
#include "sdk/memory.h"
#include "text_field.h"

namespace {

constexpr char kDefaultScriptFilename[] = "orvel.sdb";
constexpr char kDefaultTargetFilename[] = "orvel.tdb";

// A record left attached in state 0 by a failed start is reused as it stands.
int32_t attach_internal(ORVSESSION* session) {
    if (session->internal != nullptr) {
        return ORV_OK;
    }
    auto* internal = static_cast<ORVINTERNAL*>(sdk_alloc(session, sizeof(ORVINTERNAL)));
    if (internal == nullptr) {
        sdk_log(session, ORV_LOG_ERROR | ORV_LOG_SESSION,
                "orv_start_session(): error allocating ORVINTERNAL\n");
        return ORV_ERR_NO_MEMORY;
    }
    std::memset(internal, 0, sizeof *internal);
    internal->sdk_state = ORV_STATE_NONE;
    session->internal = internal;
    return ORV_OK;
}

void apply_server_defaults(ORVSESSION* session) {
    if (session->server[0] == '\0' || session->port == 0) {
        copy_text(session->server, CORVANE_DEFAULT_SERVER);
        session->port = CORVANE_DEFAULT_PORT;
    }
}

void strip_trailing_slash(ORVSESSION* session) {
    const std::size_t length = wide_text_length(session->cache_dir);
    if (length > 0 && length < std::size(session->cache_dir) &&
        session->cache_dir[length - 1] == u'/') {
        session->cache_dir[length - 1] = u'\0';
    }
}

bool cache_dir_exists(const ORVSESSION* session) {
    // A name without its terminating zero cannot name a directory; never read past the field.
    if (wide_text_length(session->cache_dir) == std::size(session->cache_dir)) {
        return false;
    }
    platform::FileTimes times{};
    return platform::stat_wide(session->cache_dir, &times);
}

}  // namespace

extern "C" int32_t orv_start_session(ORVSESSION* session) {
    if (session == nullptr || session->app_id == 0) {
        return ORV_ERR_NO_SESSION;
    }
    if (session->internal != nullptr && session->internal->sdk_state != ORV_STATE_NONE) {
        return ORV_ERR_STARTED;
    }
    set_current_session(session);
    std::srand(static_cast<unsigned>(platform::calendar_seconds()));

    if (const int32_t result = attach_internal(session); result != ORV_OK) {
        return result;
    }
    ORVINTERNAL* internal = session->internal;
    copy_text(internal->script_filename, kDefaultScriptFilename);
    copy_text(internal->target_filename, kDefaultTargetFilename);
    apply_server_defaults(session);
    strip_trailing_slash(session);

    if (!cache_dir_exists(session)) {
        free_internal(session);
        return ORV_ERR_CACHE_DIR;
    }
    if (platform::set_attributes(session->cache_dir, platform::kAttributeNormal) == 0) {
        return ORV_ERR_CACHE_DIR;
    }

    // No client script package can be checked or run yet: end as a start without one does.
    free_internal(session);
    return ORV_ERR_NETWORK;
}
