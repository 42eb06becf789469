// The session's allocation rule: the host's callbacks when set, the runtime heap otherwise.
// Each callback is tested on its own at every use, so a host sets both or neither.
#ifndef CORVANE_CORE_MEMORY_H
#define CORVANE_CORE_MEMORY_H

#include <cstdint>

#include "corvane/records.h"

// session must not be null. Null when the allocation fails.
void* sdk_alloc(ORVSESSION* session, uint32_t size);
// session must not be null; block may be.
void sdk_free(ORVSESSION* session, void* block);

#endif
