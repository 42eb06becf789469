#include <atomic>

#include "wrapper/corvane_wrapper.h"
#include "wrapper/wrapper_cell.h"

namespace {

constexpr uint32_t kIdlePollMs = 100;
constexpr int32_t kRefreshCacheSeconds = 30;
constexpr char kContentType[] = "bik";

WrapperCell* cell_of(const WrapperRequest& request) {
    return reinterpret_cast<WrapperCell*>(request.param);
}

}  // namespace

void CorvaneWrapper::StartSession() {
    platform::CriticalSectionLock lock(worker_lock_);
    // One worker at a time: a second one would call the session API concurrently.
    if (worker_running()) return;
    if (worker_ != nullptr) {
        platform::thread_close(worker_);
        worker_ = nullptr;
    }
    QueueRequest(RequestStart, 0);
    worker_finished_.store(false, std::memory_order_release);
    worker_ = platform::thread_create(worker_entry, this);
}

bool CorvaneWrapper::worker_running() {
    return worker_ != nullptr && platform::thread_wait(worker_, 0) == platform::kWaitTimeout;
}

void CorvaneWrapper::end_worker() {
    if (worker_ == nullptr) return;
    finishing_.store(true, std::memory_order_release);
    // A worker that has left WorkerMain no longer touches this object, and the reference to the
    // library that its thread holds to the end keeps the little code it still runs in place: there
    // is nothing to wait for. When the library's unload is what runs this, waiting could never
    // end: the unload comes only after that reference was dropped, either on the worker itself
    // (it would wait for itself) or on the game's thread, while the worker's exit still needs the
    // loader lock that the unload holds on Windows.
    if (!worker_finished_.load(std::memory_order_acquire)) {
        platform::thread_wait(worker_, platform::kInfinite);
    }
    platform::thread_close(worker_);
    worker_ = nullptr;
}

uint32_t CorvaneWrapper::worker_entry(void* self) {
    auto* wrapper = static_cast<CorvaneWrapper*>(self);
    wrapper->worker_id_.store(platform::current_thread_id(), std::memory_order_release);
    wrapper->WorkerMain();
    wrapper->worker_finished_.store(true, std::memory_order_release);
    return 0;
}

void CorvaneWrapper::WorkerMain() {
    while (!finishing_.load(std::memory_order_acquire)) {
        if (!serve(TakeRequest())) return;
    }
    finish_session();
}

bool CorvaneWrapper::serve(const WrapperRequest& request) {
    switch (request.type) {
        case RequestNone:
            platform::sleep_ms(kIdlePollMs);
            return true;
        case RequestStart:
            start_session();
            return true;
        case RequestLoad:
            LoadCell(cell_of(request));
            return true;
        case RequestTrack:
            if (started_) track_cell(cell_of(request));
            return true;
        case RequestSend:
            if (started_) {
                api_.commit(&session_);
                api_.send(&session_);
            }
            return true;
        case RequestFree:
            release_cell(cell_of(request));
            return true;
        case RequestStop:
            finish_session();
            return false;
        default:
            return true;
    }
}

void CorvaneWrapper::start_session() {
    started_ = api_.start(&session_) == 0 ? 1 : 0;
    if (started_) api_.refresh_cache(&session_, kRefreshCacheSeconds);
}

void CorvaneWrapper::LoadCell(WrapperCell* cell) {
    cell->record.cell_id = 1;
    cell->loaded = 0;
    if (started_) {
        api_.select(&session_, 1, &cell->record);
        // A game that passes no callback gets none rather than a jump to address 0.
        if (cell->selected_callback != nullptr) {
            cell->selected_callback(&cell->state, cell->context, cell);
        }
        cell->loaded = api_.load(&session_, 1, &cell->record) == 0 ? 1 : 0;
    }
    if (cell->loaded) {
        if (cell->ready_callback != nullptr) {
            cell->ready_callback(&cell->state, cell->context, cell, kContentType, cell->record.buffer,
                                 cell->record.content_size);
        }
        api_.free(&session_, 1, &cell->record);
    } else if (cell->ready_callback != nullptr) {
        cell->ready_callback(&cell->state, cell->context, cell, nullptr, nullptr, 0);
    }
}

void CorvaneWrapper::track_cell(WrapperCell* cell) {
    // The view the game set last, read without the lock as the game writes it.
    const float size_ratio = std::atomic_ref<float>(cell->size_ratio).load(std::memory_order_relaxed);
    const float angle = std::atomic_ref<float>(cell->angle).load(std::memory_order_relaxed);
    api_.track(&session_, &cell->record, size_ratio, angle);
}

void CorvaneWrapper::release_cell(WrapperCell* cell) {
    // Whatever was queued behind the free concerns a cell that no longer exists: dropping it
    // keeps callbacks and session calls away from freed memory.
    discard_requests(cell);
    delete cell;
}

void CorvaneWrapper::finish_session() {
    if (started_) {
        api_.stop(&session_);
        started_ = 0;
    }
}
