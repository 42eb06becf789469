#include "wrapper/cell_view.h"

namespace {

constexpr float kAngleFacing = 0.0f;
constexpr float kAngleAway = 90.0f;

// The reference area is a 32-bit product that wraps like the original arithmetic; done unsigned
// because signed overflow is undefined in C++.
int32_t wrapping_product(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

}  // namespace

CellView compute_cell_view(int32_t reference_width, int32_t reference_height, int32_t cell_width,
                           int32_t cell_height, uint8_t facing) {
    const double cell_area = static_cast<double>(cell_width) * static_cast<double>(cell_height);
    const double reference_area = wrapping_product(reference_width, reference_height);
    return CellView{static_cast<float>(cell_area / reference_area),
                    facing != 0 ? kAngleFacing : kAngleAway};
}
