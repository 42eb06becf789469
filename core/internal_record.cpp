#include "core/internal_record.h"

#include <mutex>

#include "core/memory.h"

namespace {

// Held only around the changes of session->internal and the uses of with_attached_internal,
// never while the host's callbacks run (the host may call in again from them). Constant-
// initialised, so it outlives whatever thread still uses it at exit.
std::mutex g_attachment_lock;

}  // namespace

void free_internal(ORVSESSION* session) {
    ORVINTERNAL* internal = session->internal;
    {
        std::lock_guard lock(g_attachment_lock);
        session->internal = nullptr;
    }
    if (internal->user_data != nullptr) {
        sdk_free(session, internal->user_data);
    }
    sdk_free(session, internal);
}

void attach_internal(ORVSESSION* session, ORVINTERNAL* internal) {
    std::lock_guard lock(g_attachment_lock);
    session->internal = internal;
}

void with_attached_internal(ORVSESSION* session, void (*use)(ORVSESSION* session)) {
    std::lock_guard lock(g_attachment_lock);
    if (session->internal != nullptr) use(session);
}

int32_t release_internal(ORVSESSION* session) {
    if (session == nullptr || session->internal == nullptr) {
        return ORV_ERR_NO_SESSION;
    }
    if (session->internal->sdk_state != ORV_STATE_STOPPING) {
        return ORV_ERR_SCRIPT;
    }
    free_internal(session);
    return ORV_OK;
}

int32_t release_unstarted_internal(ORVSESSION* session) {
    if (session == nullptr || session->internal == nullptr) {
        return ORV_ERR_NO_SESSION;
    }
    const uint16_t state = session->internal->sdk_state;
    if (state != ORV_STATE_NONE && state != ORV_STATE_DISABLED) {
        return ORV_ERR_STARTED;
    }
    free_internal(session);
    return ORV_OK;
}
