// How a cell is seen: its share of the reference area and its angle. Inline, since the game asks
// for it for every cell in every frame.
#ifndef CORVANE_WRAPPER_CELL_VIEW_H
#define CORVANE_WRAPPER_CELL_VIEW_H

#include <cstdint>

struct CellView {
    float size_ratio;
    float angle;
};

inline constexpr float kAngleFacing = 0.0f;
inline constexpr float kAngleAway = 90.0f;

// The reference area is a 32-bit product that wraps modulo 2^32 as the games expect; done unsigned
// because signed overflow is undefined in C++. A zero reference area gives an infinity or a
// not-a-number: callers rely on the raw quotient.
inline CellView compute_cell_view(int32_t reference_width, int32_t reference_height, int32_t cell_width,
                                  int32_t cell_height, uint8_t facing) {
    const double cell_area = static_cast<double>(cell_width) * static_cast<double>(cell_height);
    const auto reference_area = static_cast<int32_t>(static_cast<uint32_t>(reference_width) *
                                                     static_cast<uint32_t>(reference_height));
    return CellView{static_cast<float>(cell_area / reference_area),
                    facing != 0 ? kAngleFacing : kAngleAway};
}

#endif
