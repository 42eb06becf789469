#include <mutex>
#include <utility>

#include "platform/clock.h"
#include "wrapper/corvane_wrapper.h"
#include "wrapper/wrapper_cell.h"

namespace {

constexpr uint32_t kFreeWaitPollMs = 100;

}  // namespace

bool CorvaneWrapper::queue_request(int32_t type, uintptr_t param) {
    {
        std::lock_guard lock(request_lock_);
        if (!enqueue(WrapperRequest{type, param})) return false;
    }
    if (type == RequestFree) {
        if (platform::current_thread_id() != worker_id_.load(std::memory_order_acquire)) {
            wait_while_current(param);
        } else if (param == current_param_) {
            // A callback that frees its own cell runs on the worker: waiting there for the worker
            // to move on would never end, so the worker makes no further callback for the cell.
            served_cell_freed_ = true;
        }
    }
    return true;
}

bool CorvaneWrapper::enqueue(const WrapperRequest& request) {
    if (request.param == 0) {
        enqueue_session(request.type, false);
        return true;
    }
    PendingLinks& own = pending_of(request.param);
    // The frames the game reports after freeing a cell are not its views.
    if (request.type == RequestFree) block_of(own)->views.mark_freed();
    switch (request.type) {
        case RequestLoad:
            // Only a new cell is loaded: nothing of it can be pending.
            break;
        case RequestTrack:
            // A game tracks its cells from their creation on: the load stays, and one track waits
            // behind it, whatever the worker does meanwhile. It keeps its place in the queue: the
            // worker takes the cell's latest view and every frame timed since with it, and a track
            // moved to the back at each frame would never reach the front while the game reports
            // more cells per frame than the worker serves. A cell whose free is pending stays freed.
            if (requests_.holds(own, RequestFree) || requests_.holds(own, RequestTrack)) return true;
            break;
        default:
            // A free takes everything of its cell with it, except while the worker serves the
            // cell: what was queued for it before the free is still served ahead of the free.
            if (current_param_ != request.param) requests_.remove_all(own);
            break;
    }
    if (requests_.push_back(request.type, own)) return true;
    // A free left out would neither wait for the worker nor release the cell: without room for
    // one more request it takes the place of what its cell still has pending.
    if (request.type != RequestFree) return false;
    requests_.remove_all(own);
    return requests_.push_back(request.type, own);
}

void CorvaneWrapper::enqueue_session(int32_t type, bool behind_running_worker) {
    // A send adds nothing to a stop still waiting: the stop commits and sends what was tracked,
    // and a send in its place would leave the session running.
    const auto stop_waits_in = [&](const PendingLinks& links) {
        return type == RequestSend && requests_.holds(links, RequestStop);
    };
    // Each request goes into an empty entry of its own: none can be lost for want of room.
    if (requests_.holds(session_start_, RequestStart)) {
        // A start queued behind a stop begins the next session: a later request of the session
        // waits behind it, replacing what waited there, and a second start adds nothing.
        if (stop_waits_in(*session_behind_)) return;
        requests_.remove_all(*session_behind_);
        if (type != RequestStart) requests_.push_back(type, *session_behind_);
        return;
    }
    // With no start pending, at most one request of the session is.
    if (session_ahead_->entry.type == RequestNone) std::swap(session_ahead_, session_behind_);
    if (type == RequestStart && behind_running_worker) {
        requests_.push_back(type, session_start_);
        return;
    }
    // Otherwise the session's requests replace one another.
    if (stop_waits_in(*session_ahead_)) return;
    requests_.remove_all(*session_ahead_);
    requests_.push_back(type, type == RequestStart ? session_start_ : *session_ahead_);
}

PendingLinks& CorvaneWrapper::pending_of(uintptr_t param) {
    return block_of(reinterpret_cast<WrapperCell*>(param))->pending;
}

WrapperRequest CorvaneWrapper::request_of(const TakenRequest& taken) {
    if (taken.links == &session_start_ || taken.links == &session_others_[0] ||
        taken.links == &session_others_[1]) {
        return WrapperRequest{taken.type, 0};
    }
    return WrapperRequest{taken.type, reinterpret_cast<uintptr_t>(&block_of(*taken.links)->cell)};
}

void CorvaneWrapper::append_start() {
    std::lock_guard lock(request_lock_);
    enqueue_session(RequestStart, true);
}

bool CorvaneWrapper::start_queued() {
    std::lock_guard lock(request_lock_);
    return requests_.holds(session_start_, RequestStart);
}

WrapperRequest CorvaneWrapper::take_request() {
    // Freed once the lock is left.
    PendingRequests::Storage unused;
    std::lock_guard lock(request_lock_);
    if (requests_.empty()) {
        current_param_ = 0;
        // The game's threads may have taken out the last requests that held spare nodes.
        unused = requests_.take_unused_storage();
        return WrapperRequest{RequestNone, 0};
    }
    const WrapperRequest request = request_of(requests_.pop_front());
    current_param_ = request.param;
    unused = requests_.take_unused_storage();
    // Taken with the track, so that the views served are the game's as of this request.
    // The clock is read under the lock, so that no frame of the game comes after it.
    if (request.type == RequestTrack) {
        block_of(reinterpret_cast<WrapperCell*>(request.param))
            ->views.take(platform::monotonic_tick_ms(), false, open_views_, &served_views_);
    }
    return request;
}

bool CorvaneWrapper::take_views(WrapperCell* cell, bool ending) {
    std::lock_guard lock(request_lock_);
    ViewTimer& views = block_of(cell)->views;
    if (!views.has_views()) return false;
    views.take(platform::monotonic_tick_ms(), ending, open_views_, &served_views_);
    return true;
}

void CorvaneWrapper::end_unreported_views() {
    std::lock_guard lock(request_lock_);
    ViewTimer::sweep(open_views_, platform::monotonic_tick_ms(), [this](ViewTimer& views) {
        // Served like the game's own track, so that the script gets the view that ended.
        enqueue(WrapperRequest{RequestTrack, param_of_block(block_of(views))});
    });
}

// The script wrote the rule of the cell's campaign into its record when it chose the content.
void CorvaneWrapper::publish_view_rule(WrapperCell* cell) {
    const float min_size = cell->record.min_size;
    std::lock_guard lock(request_lock_);
    block_of(cell)->views.set_min_size(min_size);
}

void CorvaneWrapper::wait_while_current(uintptr_t param) {
    for (;;) {
        {
            std::lock_guard lock(request_lock_);
            if (current_param_ != param) return;
        }
        platform::sleep_ms(kFreeWaitPollMs);
    }
}

void CorvaneWrapper::discard_requests(WrapperCell* cell) {
    std::lock_guard lock(request_lock_);
    requests_.remove_all(block_of(cell)->pending);
}

void CorvaneWrapper::release_cells_of_queued_frees() {
    std::lock_guard lock(request_lock_);
    while (!requests_.empty()) {
        const TakenRequest request = requests_.pop_front();
        if (request.type != RequestFree) continue;
        // A cell freed twice is still released once.
        requests_.remove_all(*request.links);
        delete block_of(*request.links);
    }
}
