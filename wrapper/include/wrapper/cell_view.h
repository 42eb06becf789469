// How a cell is seen: its share of the reference area and its angle.
#ifndef CORVANE_WRAPPER_CELL_VIEW_H
#define CORVANE_WRAPPER_CELL_VIEW_H

#include <cstdint>

struct CellView {
    float size_ratio;
    float angle;
};

// A zero reference area gives an infinity or a not-a-number: callers rely on the raw quotient.
CellView compute_cell_view(int32_t reference_width, int32_t reference_height, int32_t cell_width,
                           int32_t cell_height, uint8_t facing);

#endif
