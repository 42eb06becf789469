#include "wrapper/corvane_wrapper.h"

#include <atomic>
#include <mutex>
#include <new>
#include <type_traits>

#include "platform/clock.h"
#include "wrapper/cell_view.h"
#include "wrapper/session_defaults.h"
#include "wrapper/wrapper_cell.h"

namespace {

constexpr int32_t kNullCellState = 3;
// What GetCellState(nullptr) returns while a stop has not yet kept the session's views.
constexpr int32_t kStopPendingState = 4;
// The client script's notification that its stop has committed the views ("STOP").
constexpr int32_t kStopKeptStage = 0x53544F50;
// StopSession's wait: the worker normally gets through the requests ahead of the stop and its
// commit far sooner; a worker held longer (in a game's callback) is left to it.
constexpr uint32_t kStopKeptPatienceMs = 3000;
constexpr uint32_t kStopPollMs = 10;

uintptr_t param_of(const WrapperCell* cell) { return reinterpret_cast<uintptr_t>(cell); }

}  // namespace

CorvaneWrapper::CorvaneWrapper(const SessionApi& api) : api_(api) {
    apply_session_defaults(&session_);
    session_.notify_progress_callback = on_session_progress;
    session_log_ = &log_file_;
}

CorvaneWrapper::~CorvaneWrapper() {
    end_worker();
    release_cells_of_queued_frees();
    // No worker touches the session any more: a record that no start brought up goes with it.
    api_.release_unstarted(&session_);
}

void CorvaneWrapper::StopSession() {
    const uint32_t stop = stops_asked_.fetch_add(1, std::memory_order_acq_rel) + 1;
    queue_request(RequestStop, 0);
    // The worker reaches the stop only once the transfer it may be waiting on has ended.
    api_.abort_transfers(&session_);
    // A game may end its process as soon as this returns: on Windows that ends the worker at
    // once, so the views must be in the cache by then.
    wait_until_stop_kept(stop);
}

void CorvaneWrapper::wait_until_stop_kept(uint32_t stop) {
    // From a callback the worker is here: it serves the stop once the callback has returned.
    if (platform::current_thread_id() == worker_id_.load(std::memory_order_acquire)) return;
    {
        platform::CriticalSectionLock lock(worker_lock_);
        // No worker, no running session: there is nothing to keep.
        if (!worker_serving_) {
            mark_stop_kept(*this, stop);
            return;
        }
    }
    // The requests ahead of the stop may start transfers of their own: each is cut in turn.
    for (uint32_t waited = 0; !stop_kept(stop) && waited < kStopKeptPatienceMs; waited += kStopPollMs) {
        platform::sleep_ms(kStopPollMs);
        if (!stop_kept(stop)) api_.abort_transfers(&session_);
    }
}

bool CorvaneWrapper::stop_kept(uint32_t stop) const {
    return static_cast<int32_t>(stops_kept_.load(std::memory_order_acquire) - stop) >= 0;
}

void CorvaneWrapper::mark_stop_kept(WrapperSession& session, uint32_t stop) {
    uint32_t kept = session.stops_kept_.load(std::memory_order_relaxed);
    while (static_cast<int32_t>(stop - kept) > 0 &&
           !session.stops_kept_.compare_exchange_weak(kept, stop, std::memory_order_acq_rel)) {
    }
}

void CorvaneWrapper::on_session_progress(ORVSESSION* session, int32_t stage, int32_t) {
    static_assert(std::is_standard_layout_v<WrapperSession>);
    if (stage != kStopKeptStage) return;
    // The record is the first member of its WrapperSession.
    auto& owner = *reinterpret_cast<WrapperSession*>(session);
    mark_stop_kept(owner, owner.stop_in_hand_.load(std::memory_order_acquire));
}

void CorvaneWrapper::on_session_log(ORVSESSION* session, uint32_t level, const char* text) {
    reinterpret_cast<WrapperSession*>(session)->session_log_->write(level, text);
}

void CorvaneWrapper::Reserved2() {}

void CorvaneWrapper::Reserved3(uint32_t) {}

void CorvaneWrapper::SendImpressions(uint32_t) { queue_request(RequestSend, 0); }

WrapperCell* CorvaneWrapper::CreateCell(CellSelectedCallback selected, CellReadyCallback ready, uint32_t,
                                        void* context) {
    // No exception may reach the game: without memory it gets the null cell, which every
    // operation accepts.
    auto* block = new (std::nothrow) CellBlock{};
    if (block == nullptr) return nullptr;
    WrapperCell* cell = &block->cell;
    cell->context = context;
    cell->ready_callback = ready;
    cell->selected_callback = selected;
    if (!queue_request(RequestLoad, param_of(cell))) {
        delete block;
        return nullptr;
    }
    return cell;
}

void CorvaneWrapper::FreeCell(WrapperCell* cell) {
    if (cell != nullptr) queue_request(RequestFree, param_of(cell));
}

// The fields below are plain 32-bit values shared with the worker without the request lock;
// atomic_ref keeps those accesses well defined without changing the cell's layout.

int32_t CorvaneWrapper::GetCellState(WrapperCell* cell) {
    if (cell == nullptr) {
        return stop_kept(stops_asked_.load(std::memory_order_acquire)) ? kNullCellState : kStopPendingState;
    }
    return std::atomic_ref<int32_t>(cell->state).load(std::memory_order_relaxed);
}

const char* CorvaneWrapper::GetCellText(uint32_t) {
    static const char kEmpty[] = "";
    return kEmpty;
}

uint32_t CorvaneWrapper::GetCellFlag(WrapperCell* cell) {
    if (cell == nullptr) return 0;
    return std::atomic_ref<uint32_t>(cell->flag).load(std::memory_order_relaxed);
}

void CorvaneWrapper::SetCellFlag(WrapperCell* cell) {
    if (cell != nullptr) std::atomic_ref<uint32_t>(cell->flag).store(1, std::memory_order_relaxed);
}

void CorvaneWrapper::SetCellView(WrapperCell* cell, int32_t reference_width, int32_t reference_height,
                                 int32_t cell_width, int32_t cell_height, uint8_t facing) {
    if (cell == nullptr) return;
    const CellView view =
        compute_cell_view(reference_width, reference_height, cell_width, cell_height, facing);
    std::atomic_ref<float>(cell->size_ratio).store(view.size_ratio, std::memory_order_relaxed);
    std::atomic_ref<float>(cell->angle).store(view.angle, std::memory_order_relaxed);
}

// The frame is timed here, on the game's thread, under the lock that queuing the track takes
// anyway: the view's times never wait for the worker.
void CorvaneWrapper::TrackCell(WrapperCell* cell) {
    if (cell == nullptr) return;
    const uint32_t now_ms = platform::monotonic_tick_ms();
    const CellView view{std::atomic_ref<float>(cell->size_ratio).load(std::memory_order_relaxed),
                        std::atomic_ref<float>(cell->angle).load(std::memory_order_relaxed)};
    std::lock_guard lock(request_lock_);
    if (!block_of(cell)->views.report(now_ms, view, open_views_)) return;
    // A track without room waits for the next one: the frame itself is already counted.
    enqueue(WrapperRequest{RequestTrack, param_of(cell)});
}
