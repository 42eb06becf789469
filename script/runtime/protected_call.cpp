#include "script/protected_call.h"

#include "core/internal_record.h"
#include "platform/sync.h"
#include "script/error_text.h"
#include "script/script_runtime.h"

int vek_lua_pcall_safe(ORVSESSION* session, lua_State* thread, int argument_count, int result_count,
                       int message_handler, std::string* error_text_out) noexcept {
    ORVINTERNAL* internal = session->internal;
    platform::interlocked_increment(internal->calls_in_flight);
    const int status = lua_pcall(thread, argument_count, result_count, message_handler);
    if (status != 0 && error_text_out != nullptr) {
        try {
            *error_text_out = error_text(thread, -1);
        } catch (...) {
            error_text_out->clear();
        }
    }
    // Only the call whose own decrement reaches 0 may look at the record again: once another
    // call has brought the count there, the record may be gone.
    if (platform::interlocked_decrement(internal->calls_in_flight) == 0 &&
        internal->sdk_state == ORV_STATE_STOPPING) {
        script_close(session);
        release_internal(session);
    }
    return status;
}
