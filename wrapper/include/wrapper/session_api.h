// The session API as the worker sees it: a table of the functions it calls, so that the request
// worker can run against the native client or against a stand-in.
#ifndef CORVANE_WRAPPER_SESSION_API_H
#define CORVANE_WRAPPER_SESSION_API_H

#include <cstdint>

#include "corvane/records.h"
#include "sdk/served_views.h"

struct SessionApi {
    int32_t (*start)(ORVSESSION* session);
    int32_t (*refresh_cache)(ORVSESSION* session, int32_t seconds);
    int32_t (*select)(ORVSESSION* session, int32_t count, ORVCELL* cells);
    int32_t (*load)(ORVSESSION* session, int32_t count, ORVCELL* cells);
    int32_t (*free)(ORVSESSION* session, int32_t count, ORVCELL* cells);
    // views: the cell's views as the game reported them since the last track served.
    int32_t (*track)(ORVSESSION* session, ORVCELL* cell, float size, float angle, const ServedViews* views);
    int32_t (*commit)(ORVSESSION* session);
    int32_t (*send)(ORVSESSION* session);
    int32_t (*stop)(ORVSESSION* session);
    // Ends the session's transfers in flight, from any thread: a game that stops or quits must
    // not wait on the network. Transfers that start later run as usual.
    void (*abort_transfers)(ORVSESSION* session);
    // Drops what a failed or disabled start left attached, when the wrapper lets go of the session.
    int32_t (*release_unstarted)(ORVSESSION* session);
};

// The orv_* functions of the native client.
const SessionApi& native_session_api();

#endif
