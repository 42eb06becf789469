// The protected call through which the native side calls the client script, and which tears the
// interpreter down after the last call of a stopping session.
#ifndef CORVANE_SCRIPT_PROTECTED_CALL_H
#define CORVANE_SCRIPT_PROTECTED_CALL_H

#include <string>

#include "corvane/records.h"
#include "lua.h"

// lua_pcall on thread, counted in the session's calls_in_flight. The call that brings the count
// back to 0 while the SDK state is ORV_STATE_STOPPING tears down: it leaves the held sections,
// closes the interpreter with its sections and releases the internal record, so that afterwards
// session->internal is null and neither the thread nor its stack may be touched.
// Returns lua_pcall's status. On a failure the error value is on top of the thread's stack unless
// the call tore down; error_text, when given, receives the error's text either way, copied before
// any teardown.
int vek_lua_pcall_safe(ORVSESSION* session, lua_State* thread, int argument_count, int result_count,
                       int message_handler, std::string* error_text = nullptr) noexcept;

#endif
