#include "wrapper/corvane_wrapper.h"
#include "wrapper/wrapper_cell.h"

namespace {

constexpr uint32_t kFreeWaitPollMs = 100;

}  // namespace

bool CorvaneWrapper::QueueRequest(int32_t type, uintptr_t param) {
    {
        platform::CriticalSectionLock lock(request_lock_);
        PendingLinks& own = pending_of(param);
        // While the worker serves this parameter its requests accumulate instead, so that a free
        // queued behind them is still served after them.
        if (current_param_ != param && !supersede(type, own)) return true;
        if (!requests_.push_back(WrapperRequest{type, param}, own)) return false;
    }
    // A callback that frees its own cell runs on the worker: waiting there for the worker to
    // move on would never end.
    if (type == RequestFree && platform::current_thread_id() != worker_id_.load(std::memory_order_acquire)) {
        wait_while_current(param);
    }
    return true;
}

bool CorvaneWrapper::supersede(int32_t type, PendingLinks& own) {
    switch (type) {
        case RequestLoad:
            // Only a new cell is loaded: nothing of it can be pending.
            return true;
        case RequestTrack:
            // A game tracks its cells from their creation on: the load stays, and only the latest
            // track waits behind it. A cell whose free is pending stays freed.
            if (requests_.holds(own, RequestFree)) return false;
            requests_.remove(own, RequestTrack);
            return true;
        default:
            // A free takes everything of its cell with it; the session's requests replace one
            // another.
            requests_.remove_all(own);
            return true;
    }
}

PendingLinks& CorvaneWrapper::pending_of(uintptr_t param) {
    return param == 0 ? session_requests_ : reinterpret_cast<WrapperCell*>(param)->pending;
}

WrapperRequest CorvaneWrapper::TakeRequest() {
    platform::CriticalSectionLock lock(request_lock_);
    if (requests_.empty()) {
        current_param_ = 0;
        return WrapperRequest{RequestNone, 0};
    }
    const WrapperRequest request = requests_.pop_front();
    current_param_ = request.param;
    return request;
}

void CorvaneWrapper::wait_while_current(uintptr_t param) {
    for (;;) {
        {
            platform::CriticalSectionLock lock(request_lock_);
            if (current_param_ != param) return;
        }
        platform::sleep_ms(kFreeWaitPollMs);
    }
}

void CorvaneWrapper::discard_requests(WrapperCell* cell) {
    platform::CriticalSectionLock lock(request_lock_);
    requests_.remove_all(cell->pending);
}

void CorvaneWrapper::release_cells_of_queued_frees() {
    platform::CriticalSectionLock lock(request_lock_);
    while (!requests_.empty()) {
        const WrapperRequest request = requests_.pop_front();
        if (request.type != RequestFree) continue;
        auto* cell = reinterpret_cast<WrapperCell*>(request.param);
        // A cell freed twice is still released once.
        requests_.remove_all(cell->pending);
        delete cell;
    }
}
