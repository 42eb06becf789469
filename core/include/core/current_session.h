// The session most recently started. The library serves one session at a time; code that is
// handed no session record (the XML parser's allocations) finds the callbacks through it.
#ifndef CORVANE_CORE_CURRENT_SESSION_H
#define CORVANE_CORE_CURRENT_SESSION_H

#include "corvane/records.h"

void set_current_session(ORVSESSION* session);
// Null until a start has run.
ORVSESSION* current_session();

#endif
