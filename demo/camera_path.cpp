#include "camera_path.h"

namespace {

// Every view ends this long before the stop, so that the tracks end it rather than the stop.
constexpr double kEndMargin = 0.5;

// Sizes on a 1280x720 screen: near (5.5%), middle (2.6%) and far (0.5%, under the rule's share).
constexpr int32_t kNear[] = {320, 160};
constexpr int32_t kMiddle[] = {200, 120};
constexpr int32_t kFar[] = {80, 60};

Window near_window(double from, double to, bool facing = true) {
    return {from, to, kNear[0], kNear[1], facing};
}
Window middle_window(double from, double to) { return {from, to, kMiddle[0], kMiddle[1], true}; }
Window far_window(double from, double to) { return {from, to, kFar[0], kFar[1], true}; }

// The library sees a game's tracks in rounds about a tenth of a second apart, so a view shorter
// than a second by less than that, or longer by less, could be measured either way: every view
// of the level lasts at most 0.7 s or at least 1.6 s, and the pauses between a cell's views are
// longer than the gap that ends a view.
std::vector<LevelCell> level() {
    return {
        {"billboard", {near_window(0.5, 2.5)}},
        {"poster", {middle_window(1.0, 1.5)}},
        {"banner", {near_window(0.8, 3.0, false)}},
        {"kiosk", {far_window(1.5, 3.3)}},
        {"screen", {near_window(2.0, 4.0), middle_window(5.0, 6.8)}},
        {"flag", {middle_window(2.5, 3.1), middle_window(3.7, 4.3)}},
        {"truck", {middle_window(3.0, 5.5)}},
        {"sign", {near_window(4.0, 4.6)}},
        {"tower", {near_window(5.5, 7.5)}},
        {"bus", {middle_window(6.0, 6.5), near_window(7.0, 9.0)}},
        {"arena", {middle_window(7.5, 9.4)}},
        {"hall", {near_window(8.0, 8.6, false)}},
    };
}

}  // namespace

CameraPath::CameraPath(double seconds) : seconds_(seconds), cells_(level()) {
    for (LevelCell& cell : cells_) {
        std::erase_if(cell.windows,
                      [&](const Window& window) { return window.to_s > seconds - kEndMargin; });
    }
}

CellView CameraPath::view_at(size_t cell, double t_s) const {
    for (const Window& window : cells_[cell].windows) {
        if (t_s >= window.from_s && t_s < window.to_s) return {window.width, window.height, window.facing};
    }
    return {};
}

bool CameraPath::in_view(const CellView& view) {
    return view.facing && screen_share(view) >= kMinScreenShare;
}

double CameraPath::screen_share(const CellView& view) {
    return static_cast<double>(view.width) * view.height /
           (static_cast<double>(kScreenWidth) * kScreenHeight);
}

std::vector<PathView> CameraPath::views(size_t cell, double t_s) const {
    std::vector<PathView> views;
    bool viewing = false;
    const int frames = static_cast<int>(t_s * kFramesPerSecond);
    for (int frame = 0; frame <= frames; ++frame) {
        const double t = static_cast<double>(frame) / kFramesPerSecond;
        if (!in_view_at(cell, t)) {
            viewing = false;
            continue;
        }
        if (!viewing) views.push_back({t, t, false});
        viewing = true;
        PathView& view = views.back();
        view.end_s = t;
        view.viewable = view.viewable || t - view.start_s >= kMinViewSeconds;
    }
    return views;
}

double CameraPath::viewable_from(double start_s) { return start_s + kMinViewSeconds; }

CameraPath::Counts CameraPath::expected(size_t cell, double t_s) const {
    Counts counts;
    for (const PathView& view : views(cell, t_s)) {
        ++counts.views;
        counts.viewable += view.viewable ? 1 : 0;
    }
    return counts;
}
