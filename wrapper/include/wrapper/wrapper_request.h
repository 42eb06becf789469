// What the game's threads hand to the worker.
#ifndef CORVANE_WRAPPER_WRAPPER_REQUEST_H
#define CORVANE_WRAPPER_WRAPPER_REQUEST_H

#include <cstdint>

enum RequestType : int32_t {
    RequestNone = -1,
    RequestStart = 0,
    RequestLoad = 1,
    RequestTrack = 2,
    RequestSend = 3,
    RequestFree = 4,
    RequestStop = 5,
};

struct WrapperRequest {
    int32_t type;
    // The cell's address, or 0 for requests that concern the session.
    uintptr_t param;
};

#endif
