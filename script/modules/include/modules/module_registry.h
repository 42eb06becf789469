// The one list of what a session's scripts find: the host modules, then the standard libraries.
#ifndef CORVANE_MODULES_MODULE_REGISTRY_H
#define CORVANE_MODULES_MODULE_REGISTRY_H

#include <cstdint>

#include "corvane/records.h"

// Registers the host modules, the standard libraries and "sess" on the main state, in their fixed
// order. 0; ORV_ERR_SCRIPT, logged as "script_register_modules(): <error>", when the interpreter
// runs out of memory on the way (the registrations run protected, so that cannot end the process).
int32_t script_register_modules(ORVSESSION* session);

#endif
