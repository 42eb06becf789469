#include "wrapper/corvane_wrapper.h"

#include <atomic>
#include <mutex>
#include <new>

#include "platform/clock.h"
#include "wrapper/cell_view.h"
#include "wrapper/session_defaults.h"
#include "wrapper/wrapper_cell.h"

namespace {

constexpr int32_t kNullCellState = 3;

uintptr_t param_of(const WrapperCell* cell) { return reinterpret_cast<uintptr_t>(cell); }

}  // namespace

CorvaneWrapper::CorvaneWrapper(const SessionApi& api) : api_(api) {
    apply_session_defaults(&session_);
}

CorvaneWrapper::~CorvaneWrapper() {
    end_worker();
    release_cells_of_queued_frees();
    // No worker touches the session any more: a record that no start brought up goes with it.
    api_.release_unstarted(&session_);
}

void CorvaneWrapper::StopSession() {
    QueueRequest(RequestStop, 0);
    // The worker reaches the stop only once the transfer it may be waiting on has ended.
    api_.abort_transfers(&session_);
}

void CorvaneWrapper::Reserved2() {}

void CorvaneWrapper::Reserved3(uint32_t) {}

void CorvaneWrapper::SendImpressions(uint32_t) { QueueRequest(RequestSend, 0); }

WrapperCell* CorvaneWrapper::CreateCell(CellSelectedCallback selected, CellReadyCallback ready,
                                        uint32_t, void* context) {
    // No exception may reach the game: without memory it gets the null cell, which every
    // operation accepts.
    auto* block = new (std::nothrow) CellBlock{};
    if (block == nullptr) return nullptr;
    WrapperCell* cell = &block->cell;
    cell->context = context;
    cell->ready_callback = ready;
    cell->selected_callback = selected;
    if (!QueueRequest(RequestLoad, param_of(cell))) {
        delete block;
        return nullptr;
    }
    return cell;
}

void CorvaneWrapper::FreeCell(WrapperCell* cell) {
    if (cell != nullptr) QueueRequest(RequestFree, param_of(cell));
}

// The fields below are plain 32-bit values shared with the worker without the request lock;
// atomic_ref keeps those accesses well defined without changing the cell's layout.

int32_t CorvaneWrapper::GetCellState(WrapperCell* cell) {
    if (cell == nullptr) return kNullCellState;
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

void CorvaneWrapper::SetCellView(WrapperCell* cell, int32_t reference_width,
                                 int32_t reference_height, int32_t cell_width, int32_t cell_height,
                                 uint8_t facing) {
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
