#include <algorithm>
#include <new>

#include "wrapper/corvane_wrapper.h"
#include "wrapper/wrapper_cell.h"

namespace {

constexpr uint32_t kFreeWaitPollMs = 100;

}  // namespace

bool CorvaneWrapper::QueueRequest(int32_t type, uintptr_t param) {
    {
        platform::CriticalSectionLock lock(request_lock_);
        // While the worker serves this parameter its requests accumulate instead, so that a free
        // queued behind them is still served after them.
        if (current_param_ != param) discard_requests(param);
        if (!append_request(type, param)) return false;
    }
    // A callback that frees its own cell runs on the worker: waiting there for the worker to
    // move on would never end.
    if (type == RequestFree && platform::current_thread_id() != worker_id_.load(std::memory_order_acquire)) {
        wait_while_current(param);
    }
    return true;
}

bool CorvaneWrapper::append_request(int32_t type, uintptr_t param) {
    platform::CriticalSectionLock lock(request_lock_);
    try {
        requests_.push_back(WrapperRequest{type, param});
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool CorvaneWrapper::start_queued() {
    platform::CriticalSectionLock lock(request_lock_);
    return std::any_of(requests_.begin(), requests_.end(),
                       [](const WrapperRequest& r) { return r.type == RequestStart; });
}

WrapperRequest CorvaneWrapper::TakeRequest() {
    platform::CriticalSectionLock lock(request_lock_);
    if (requests_.empty()) {
        current_param_ = 0;
        return WrapperRequest{RequestNone, 0};
    }
    const WrapperRequest request = requests_.front();
    requests_.pop_front();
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

void CorvaneWrapper::discard_requests(uintptr_t param) {
    platform::CriticalSectionLock lock(request_lock_);
    std::erase_if(requests_, [param](const WrapperRequest& r) { return r.param == param; });
}

void CorvaneWrapper::release_cells_of_queued_frees() {
    platform::CriticalSectionLock lock(request_lock_);
    for (auto request = requests_.begin(); request != requests_.end(); ++request) {
        if (request->type != RequestFree) continue;
        // A cell freed twice is still released once.
        const bool first_free = std::none_of(requests_.begin(), request, [&](const WrapperRequest& r) {
            return r.type == RequestFree && r.param == request->param;
        });
        if (first_free) delete reinterpret_cast<WrapperCell*>(request->param);
    }
    requests_.clear();
}
