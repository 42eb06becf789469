// The process-wide table of interpreter threads on which the native side calls the client script:
// each API function has its own, so that no call runs on the main state.
#ifndef CORVANE_SCRIPT_CALL_THREADS_H
#define CORVANE_SCRIPT_CALL_THREADS_H

#include <cstdint>

#include "corvane/records.h"
#include "lua.h"

inline constexpr int kCallThreadCount = 20;

// The slots of the API functions; the slots after them are made and not used.
enum CallThreadSlot : int {
    kStartSessionSlot = 0,
    kRefreshCacheSlot = 1,
    kSelectContentSlot = 2,
    kLoadContentSlot = 3,
    kFreeContentSlot = 4,
    kTrackCellSlot = 5,
    kCommitImpressionsSlot = 6,
    kSendImpressionsSlot = 7,
    kStopSessionSlot = 8,
};

// Fills every slot with a new thread of the session's main state, anchored in its registry for
// the state's whole life. 0, or ORV_ERR_SCRIPT with every slot empty when memory is refused.
int32_t script_create_call_threads(ORVSESSION* session);

// The slot's thread; null before the table is filled and after the interpreter is closed.
lua_State* call_thread(int slot);

// Empties every slot; for the closing of the interpreter.
void forget_call_threads();

#endif
