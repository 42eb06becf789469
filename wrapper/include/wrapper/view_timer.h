// A cell's views timed on the game's thread: every TrackCell is one frame the game reports, so a
// view's times are the game's own, whatever keeps the worker from serving the track (a decision
// or an upload on the network, a commit, thousands of other cells). The worker takes what the
// game recorded with each track it serves. Both sides use it under the wrapper's request lock,
// which TrackCell holds anyway to queue the track: no further lock, no atomic wider than 32 bits,
// no allocation.
#ifndef CORVANE_WRAPPER_VIEW_TIMER_H
#define CORVANE_WRAPPER_VIEW_TIMER_H

#include <cstdint>
#include <limits>

#include "sdk/served_views.h"
#include "wrapper/cell_view.h"

// Frames further apart than this are no longer one view.
inline constexpr uint32_t kViewGapMs = 300;

class ViewTimer;

// The cells whose view is open, linked through their timers: a cell the game stops reporting
// sends no further frame to end its view, so the worker looks for such views itself (sweep()).
// Linked and unlinked only where a view opens or ends, never at a frame that continues one.
struct OpenViews {
    ViewTimer* first = nullptr;
};

class ViewTimer {
public:
    // The share of the reference area from which a facing cell is in view: the rule of the
    // campaign the cell shows, given as a percentage. The game's share arrives as a 32-bit float,
    // in which 1.5% is a hair below 0.015, hence the tolerance.
    void set_min_size(float percent) {
        min_share_ = static_cast<double>(percent) / 100.0 * (1.0 - kShareTolerance);
    }

    // One frame of the game at now_ms; false once the game has freed the cell, which then reports
    // nothing more. A cell is in view while it faces the camera and covers the rule's share; until
    // it has a rule, nothing is. NaN and infinite shares are never in view.
    bool report(uint32_t now_ms, const CellView& view, OpenViews& open_views) {
        if (freed_) return false;
        const double share = view.size_ratio;
        const bool in_view = share >= min_share_ && share < std::numeric_limits<double>::infinity() &&
                             view.angle < kAngleAway;
        if (open_.id != 0 && (!in_view || now_ms - last_report_ms_ > kViewGapMs)) end_open(open_views);
        if (in_view) {
            if (open_.id == 0) {
                open_ = ViewRun{next_id(), now_ms, now_ms};
                link(open_views);
            } else {
                open_.last_ms = now_ms;
            }
        }
        last_report_ms_ = now_ms;
        return true;
    }

    void mark_freed() { freed_ = true; }

    // Hands what the game recorded since the last serve to the worker. A cell that is going ends
    // its open view first.
    void take(uint32_t now_ms, bool ending, OpenViews& open_views, ServedViews* out) {
        if (ending && open_.id != 0) end_open(open_views);
        out->now_ms = now_ms;
        out->ended_count = ended_count_;
        out->lost_count = lost_count_;
        for (uint32_t i = 0; i < ended_count_; ++i) out->ended[i] = ended_[i];
        out->open = open_;
        // Written only when something was taken: a line the worker only reads costs the game's
        // next frame less than one it took over.
        if (ended_count_ != 0) ended_count_ = 0;
        if (lost_count_ != 0) lost_count_ = 0;
    }

    bool has_views() const { return open_.id != 0 || ended_count_ != 0 || lost_count_ != 0; }

    // Ends every open view whose cell the game has not reported for longer than the gap, and
    // passes each such timer to ended(timer).
    template <typename Ended>
    static void sweep(OpenViews& open_views, uint32_t now_ms, Ended ended) {
        for (ViewTimer* timer = open_views.first; timer != nullptr;) {
            ViewTimer* next = timer->next_open_;
            if (now_ms - timer->last_report_ms_ > kViewGapMs) {
                timer->end_open(open_views);
                ended(*timer);
            }
            timer = next;
        }
    }

private:
    static constexpr double kShareTolerance = 1e-6;

    uint32_t next_id() {
        if (++views_ == 0) views_ = 1;
        return views_;
    }

    void link(OpenViews& open_views) {
        previous_open_ = nullptr;
        next_open_ = open_views.first;
        if (next_open_ != nullptr) next_open_->previous_open_ = this;
        open_views.first = this;
    }

    void unlink(OpenViews& open_views) {
        if (previous_open_ != nullptr) {
            previous_open_->next_open_ = next_open_;
        } else {
            open_views.first = next_open_;
        }
        if (next_open_ != nullptr) next_open_->previous_open_ = previous_open_;
        previous_open_ = next_open_ = nullptr;
    }

    void end_open(OpenViews& open_views) {
        if (ended_count_ < kMaxEndedViews) {
            ended_[ended_count_++] = open_;
        } else {
            ++lost_count_;
        }
        open_.id = 0;
        unlink(open_views);
    }

    double min_share_ = std::numeric_limits<double>::infinity();
    uint32_t last_report_ms_ = 0;
    uint32_t views_ = 0;
    ViewRun open_{};
    uint32_t ended_count_ = 0;
    uint32_t lost_count_ = 0;
    bool freed_ = false;
    ViewTimer* previous_open_ = nullptr;
    ViewTimer* next_open_ = nullptr;
    ViewRun ended_[kMaxEndedViews];
};

#endif
