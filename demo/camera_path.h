// The demo's level: a dozen cells along a camera path. Each cell comes into view and leaves it
// again in windows of the path; the game reports every cell's view every frame, and the demo
// counts from the same path how many viewable impressions the viewability rule makes of it.
#ifndef CORVANE_DEMO_CAMERA_PATH_H
#define CORVANE_DEMO_CAMERA_PATH_H

#include <cstdint>
#include <string>
#include <vector>

#include "viewability_rule.h"

inline constexpr int32_t kScreenWidth = 1280;
inline constexpr int32_t kScreenHeight = 720;
// The viewability rule of the demo's campaigns, which name none and so take the server's default:
// a view is in view at this share of the screen or more, facing the camera, and viewable once it
// has been in view this long without a break.
inline constexpr double kMinScreenShare = server::kDefaultMinSize / 100;
inline constexpr double kMinViewSeconds = server::kDefaultMinTime / 1000.0;

// What SetCellView receives for a cell at one moment.
struct CellView {
    int32_t width = 0, height = 0;
    bool facing = false;
};

// A stretch of the path in which a cell is on screen at a fixed size and facing.
struct Window {
    double from_s, to_s;
    int32_t width, height;
    bool facing;
};

// One view of a cell as the game reports it frame by frame: from the first frame that has it in
// view by the rule to the last one before it leaves.
struct PathView {
    double start_s = 0, end_s = 0;
    bool viewable = false;  // in view for the rule's time by some frame: counted viewable
};

struct LevelCell {
    std::string name;
    std::vector<Window> windows;
};

class CameraPath {
public:
    // The level, run for the given seconds: windows that would not end half a second before the
    // end are left out, so that every view has ended by the stop.
    explicit CameraPath(double seconds);

    double seconds() const { return seconds_; }
    const std::vector<LevelCell>& cells() const { return cells_; }
    CellView view_at(size_t cell, double t_s) const;
    // Whether the view counts as in view by the rule: its share of the screen, facing the camera.
    static bool in_view(const CellView& view);
    // The part of the screen the view covers, from 0 to 1.
    static double screen_share(const CellView& view);
    // The viewable impressions of the cell up to t_s: views that have lasted the rule's time by then,
    // with the path sampled at the frame rate as the game reports it.
    int expected_viewable(size_t cell, double t_s) const { return expected(cell, t_s).viewable; }
    // Every view becomes one impression record, viewable or not.
    int expected_views(size_t cell, double t_s) const { return expected(cell, t_s).views; }
    bool in_view_at(size_t cell, double t_s) const { return in_view(view_at(cell, t_s)); }
    // The cell's views that have begun by t_s, with the path sampled at the frame rate.
    std::vector<PathView> views(size_t cell, double t_s) const;
    // When a view that began at start_s becomes viewable, if it lasts.
    static double viewable_from(double start_s);

private:
    struct Counts {
        int views = 0, viewable = 0;
    };
    Counts expected(size_t cell, double t_s) const;

    double seconds_;
    std::vector<LevelCell> cells_;
};

inline constexpr int kFramesPerSecond = 60;

#endif
