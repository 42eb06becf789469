#include "script/call_threads.h"
#include "script/chunk_loader.h"
#include "script/error_text.h"
#include "script/interpreter.h"
#include "script/script_runtime.h"
#include "script/section_list.h"

namespace {

constexpr char kClientScriptName[] = "clientscript";

// The interpreter of a start that failed goes with it, so that a new start begins afresh.
int32_t fail(ORVSESSION* session, int32_t result) {
    lua_close(static_cast<lua_State*>(session->internal->script_state));
    session->internal->script_state = nullptr;
    return result;
}

}  // namespace

int32_t script_run(ORVSESSION* session, ScriptPackageInfo* package) {
    if (package->payload == nullptr) {
        return ORV_ERR_FILE;
    }
    lua_State* state = package->content_length >= 0 ? interpreter_create(session) : nullptr;
    if (state == nullptr) {
        script_release(session, package);
        return ORV_ERR_PACKAGE;
    }
    session->internal->script_state = state;
    const int loaded = load_chunk(state, package->payload, static_cast<size_t>(package->content_length),
                                  kClientScriptName);
    script_release(session, package);
    if (loaded != 0) {
        return fail(session, ORV_ERR_PACKAGE);
    }
    // Direct, not counted: no API call is running yet, and the chunk only defines globals.
    if (lua_pcall(state, 0, LUA_MULTRET, 0) != 0) {
        log_error_value(session, "script_run", state);
        return fail(session, ORV_ERR_SCRIPT);
    }
    return ORV_OK;
}

void script_close(ORVSESSION* session) {
    auto* state = static_cast<lua_State*>(session->internal->script_state);
    if (state == nullptr) {
        return;
    }
    vek_lua_leave_critical_sections();
    forget_call_threads();
    session->internal->script_state = nullptr;
    interpreter_close(session, state);
}
