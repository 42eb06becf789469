#include "sdk/internal_record.h"

#include "sdk/memory.h"

void free_internal(ORVSESSION* session) {
    ORVINTERNAL* internal = session->internal;
    if (internal->user_data != nullptr) {
        sdk_free(session, internal->user_data);
    }
    sdk_free(session, internal);
    session->internal = nullptr;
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
