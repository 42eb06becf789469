// The checks every API function except the start makes before anything else.
#ifndef CORVANE_SDK_ENTRY_CHECKS_H
#define CORVANE_SDK_ENTRY_CHECKS_H

#include <cstdint>

#include "corvane/records.h"

enum class ApiCall {
    kRefreshCache,
    kSelectContent,
    kLoadContent,
    kFreeContent,
    kTrackCell,
    kCommitImpressions,
    kSendImpressions,
    kStopSession,
};

// 0 when the call may go on, else the code it returns at once. cell is the call's cell or
// cell-array argument; it is looked at only for the calls that take one.
int32_t check_entry(ApiCall call, const ORVSESSION* session, const void* cell);

#endif
