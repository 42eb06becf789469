// One advertising surface of the game. Its address is the handle the game holds and the cell
// argument of both callbacks.
#ifndef CORVANE_WRAPPER_WRAPPER_CELL_H
#define CORVANE_WRAPPER_WRAPPER_CELL_H

#include <cstdint>

#include "corvane/records.h"
#include "corvane/wrapper.h"
#include "wrapper/pending_requests.h"

struct WrapperCell {
    uint32_t flag;
    // The game's own record of the cell; the wrapper only stores it and hands out its address.
    int32_t state;
    void* context;
    CellReadyCallback ready_callback;
    CellSelectedCallback selected_callback;
    float size_ratio;
    float angle;
    ORVCELL record;
    uint32_t loaded;
    // The wrapper's own, after the fields above: the cell's requests waiting for the worker.
    PendingLinks pending;
};

#endif
