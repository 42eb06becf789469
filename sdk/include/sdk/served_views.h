// A cell's views as the game reported them, timed on the game's own thread: what the wrapper hands
// to the client script with a track it serves. Every time is of the monotonic clock in
// milliseconds (platform::monotonic_tick_ms), so only differences mean anything.
#ifndef CORVANE_SDK_SERVED_VIEWS_H
#define CORVANE_SDK_SERVED_VIEWS_H

#include <cstdint>

#include "corvane/records.h"

// One unbroken stretch of in-view frames.
struct ViewRun {
    uint32_t id;        // numbers the cell's views from 1; 0: no view
    uint32_t start_ms;  // its first in-view frame
    uint32_t last_ms;   // its last in-view frame
};

// How many views may end between two tracks served of one cell: a cell that flickers every five
// frames at 60 frames per second ends twelve a second, so this covers a worker held by a decision
// or an upload for over two seconds even then, and for far longer at any ordinary pace.
inline constexpr uint32_t kMaxEndedViews = 32;

struct ServedViews {
    uint32_t now_ms;       // when the worker took the track
    uint32_t ended_count;  // views ended since the last track served, oldest first
    uint32_t lost_count;   // views that ended when kMaxEndedViews were already waiting
    ViewRun ended[kMaxEndedViews];
    ViewRun open;  // the view still open, or id 0
};

// orv_track_cell with the views the host timed: the script takes their times instead of timing
// the track's own arrival.
int32_t orv_track_cell_views(ORVSESSION* session, ORVCELL* cell, float size, float angle,
                             const ServedViews* views);

#endif
