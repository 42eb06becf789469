// One advertising surface of the game. Its address is the handle the game holds and the cell
// argument of both callbacks.
#ifndef CORVANE_WRAPPER_WRAPPER_CELL_H
#define CORVANE_WRAPPER_WRAPPER_CELL_H

#include <cstddef>
#include <cstdint>

#include "corvane/records.h"
#include "corvane/wrapper.h"
#include "wrapper/pending_requests.h"
#include "wrapper/view_timer.h"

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
};

// What the wrapper keeps of a cell besides the game's fields, placed just before them: the game
// reports a cell's view and queues its track in every frame, and this way both touch one cache
// line, the block's first, which holds the cell's pending requests and its view. The timing of
// its views follows the game's fields, on a line of its own.
struct alignas(64) CellBlock {
    PendingLinks pending;
    WrapperCell cell;
    alignas(64) ViewTimer views;
};

static_assert(offsetof(CellBlock, pending) == 0 &&
                  offsetof(CellBlock, cell) + offsetof(WrapperCell, angle) + sizeof(float) <= 64,
              "the pending requests and the view share the block's first cache line");

inline CellBlock* block_of(WrapperCell* cell) {
    return reinterpret_cast<CellBlock*>(reinterpret_cast<char*>(cell) - offsetof(CellBlock, cell));
}

inline CellBlock* block_of(ViewTimer& views) {
    return reinterpret_cast<CellBlock*>(reinterpret_cast<char*>(&views) - offsetof(CellBlock, views));
}

inline uintptr_t param_of_block(CellBlock* block) { return reinterpret_cast<uintptr_t>(&block->cell); }

// The pending requests are the block's first member.
inline CellBlock* block_of(PendingLinks& pending) { return reinterpret_cast<CellBlock*>(&pending); }

#endif
