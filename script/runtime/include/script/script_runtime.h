// The session's interpreter from the verified client script to its closing.
#ifndef CORVANE_SCRIPT_SCRIPT_RUNTIME_H
#define CORVANE_SCRIPT_SCRIPT_RUNTIME_H

#include <cstdint>

#include "corvane/records.h"
#include "package/script_package.h"

// Creates the session's interpreter (its script_state; the session must have its internal record),
// loads the package payload as the chunk "clientscript", releases the payload and runs the chunk.
// 0; ORV_ERR_FILE without a payload; ORV_ERR_PACKAGE when the chunk does not load or the
// interpreter cannot be made (nothing logged); ORV_ERR_SCRIPT when the chunk fails, logged as
// "script_run(): <error>". On every failure the payload is released, the interpreter closed and
// script_state null again.
int32_t script_run(ORVSESSION* session, ScriptPackageInfo* package);

// Leaves the sections that the calling thread holds, forgets the call threads, closes the
// interpreter (once no script thread runs on it) with the section list, and clears script_state.
// Nothing when the session has no interpreter. The internal record stays.
void script_close(ORVSESSION* session);

#endif
