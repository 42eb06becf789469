// The session record as the wrapper configures it before any start.
#ifndef CORVANE_WRAPPER_SESSION_DEFAULTS_H
#define CORVANE_WRAPPER_SESSION_DEFAULTS_H

#include "corvane/records.h"

void apply_session_defaults(ORVSESSION* session);

#endif
