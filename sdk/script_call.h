// How the native side calls a global of the client script: on the API function's own call
// thread, counted by the protected call that may end in the session's teardown.
#ifndef CORVANE_SDK_SCRIPT_CALL_H
#define CORVANE_SDK_SCRIPT_CALL_H

#include <cstdint>
#include <string>

#include "corvane/records.h"
#include "sdk/served_views.h"

// What the script function receives after the call's global is pushed.
enum class ScriptArguments {
    kNone,
    kDeadline,     // one number
    kCellTable,    // keys 1 to count hold the cells, "n" the count
    kTrackedCell,  // the cell, its size, its angle and, when the host timed them, its views
};

struct ScriptCall {
    const char* function;  // the global, also the API function's name in its error line
    int slot;              // the call-thread slot
    ScriptArguments arguments = ScriptArguments::kNone;
    double deadline = 0;
    int32_t count = 0;
    ORVCELL* cells = nullptr;
    float size = 0;
    float angle = 0;
    const ServedViews* views = nullptr;
};

struct ScriptAnswer {
    bool failed = false;
    // The script's first result as a number, truncated toward zero, its low 32 bits as signed;
    // 0 when it is neither a number nor a numeric string.
    int32_t result = 0;
    // The error value's text on failure: a string or a number as Lua writes it, else "(null)".
    std::string error;
};

// Makes the script calls possible on the session's interpreter; once, after the call threads
// exist. 0, or ORV_ERR_SCRIPT when the interpreter's memory is refused.
int32_t prepare_script_calls(ORVSESSION* session);

// Calls the global through vek_lua_pcall_safe on its slot's thread and leaves that thread's stack
// as it was. Everything that can raise, the pushes of the global and the arguments included, runs
// inside the protected call, and the answer is taken before a teardown: when session->internal is
// null afterwards, the interpreter and the internal record are gone and must not be touched.
ScriptAnswer call_script(ORVSESSION* session, const ScriptCall& call) noexcept;

#endif
