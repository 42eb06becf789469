// The stop marks the session as stopping and lets the script stop; the protected call that ends
// last while the session is stopping closes the interpreter and releases the internal record.
#include "core/log.h"
#include "corvane/api.h"
#include "entry_checks.h"
#include "script/call_threads.h"
#include "script/section_list.h"
#include "script_call.h"

extern "C" int32_t orv_stop_session(ORVSESSION* session) {
    if (const int32_t refused = check_entry(ApiCall::kStopSession, session, nullptr)) {
        return refused;
    }
    session->internal->sdk_state = ORV_STATE_STOPPING;
    // The answer's text was copied before any teardown, so it can be logged after one.
    const ScriptAnswer answer =
        call_script(session, {.function = "orv_stop_session", .slot = kStopSessionSlot});
    if (answer.failed) {
        vek_lua_leave_critical_sections();
        sdk_log(session, ORV_LOG_SESSION, "orv_stop_session(): %s\n", answer.error.c_str());
    }
    return ORV_OK;
}
