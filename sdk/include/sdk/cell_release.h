// What a host that owns cell records does before it releases one: the script may have kept the
// cell since a call handed it over, and must not reach the memory once it is gone.
#ifndef CORVANE_SDK_CELL_RELEASE_H
#define CORVANE_SDK_CELL_RELEASE_H

#include "corvane/records.h"

// Returns once no script access to the cell runs; from then on scripts are refused the cell.
void sdk_release_cell(const ORVCELL* cell) noexcept;

#endif
