#include <atomic>
#include <cstdio>
#include <mutex>

#include "core/identity_consent.h"
#include "platform/host_places.h"
#include "sdk/cell_release.h"
#include "wrapper/corvane_wrapper.h"
#include "wrapper/wrapper_cell.h"

namespace {

constexpr uint32_t kIdlePollMs = 100;
constexpr uint32_t kQuitAbortMs = 100;
constexpr int32_t kRefreshCacheSeconds = 30;
constexpr char kContentType[] = "bik";
constexpr std::size_t kRefusalLineSize = 600;

WrapperCell* cell_of(const WrapperRequest& request) {
    return reinterpret_cast<WrapperCell*>(request.param);
}

}  // namespace

void CorvaneWrapper::StartSession() {
    platform::CriticalSectionLock lock(worker_lock_);
    // A process on its way out gets no new worker.
    if (finishing_.load(std::memory_order_acquire)) return;
    stops_before_start_.store(stops_asked_.load(std::memory_order_acquire), std::memory_order_release);
    // One worker at a time: a second one would call the session API concurrently. A worker that
    // serves on takes the start in turn: behind a stop still ahead of it, as the start of the
    // next session; otherwise it ignores a second start. Superseding that stop would lose it.
    if (worker_serving_) {
        append_start();
        return;
    }
    if (worker_ != nullptr) {
        platform::thread_close(worker_);
        worker_ = nullptr;
    }
    queue_request(RequestStart, 0);
    worker_ = platform::thread_create(worker_entry, this);
    worker_serving_ = worker_ != nullptr;
}

void CorvaneWrapper::end_worker() {
    bool serving = false;
    {
        platform::CriticalSectionLock lock(worker_lock_);
        finishing_.store(true, std::memory_order_release);
        serving = worker_serving_;
    }
    // A worker that no longer serves does not touch this object again, and the reference to the
    // library that its thread holds to the end keeps the little code it still runs in place: there
    // is nothing to wait for. When the library's unload is what runs this, waiting could never
    // end: the unload comes only after that reference was dropped, either on the worker itself
    // (it would wait for itself) or on the game's thread, while the worker's exit still needs the
    // loader lock that the unload holds on Windows.
    if (serving) {
        if (platform::current_thread_id() == worker_id_.load(std::memory_order_acquire)) {
            // A game that exits from one of its callbacks runs this on the worker, which never
            // returns to its loop: the session ends here, between two of its calls.
            finish_session();
        } else {
            // Each session call the worker still makes on its way out may start a transfer, so
            // the abort is repeated for as long as it runs.
            do {
                api_.abort_transfers(&session_);
            } while (platform::thread_wait(worker_, kQuitAbortMs) == platform::kWaitTimeout);
        }
    }
    if (worker_ != nullptr) {
        platform::thread_close(worker_);
        worker_ = nullptr;
    }
}

uint32_t CorvaneWrapper::worker_entry(void* self) {
    auto* wrapper = static_cast<CorvaneWrapper*>(self);
    wrapper->worker_id_.store(platform::current_thread_id(), std::memory_order_release);
    wrapper->worker_main();
    return 0;
}

void CorvaneWrapper::worker_main() {
    while (!finishing_.load(std::memory_order_acquire)) {
        if (!serve(take_request())) return;
    }
    {
        // A free still called for the cell served last has nothing to wait for.
        std::lock_guard lock(request_lock_);
        current_param_ = 0;
    }
    finish_session();
    platform::CriticalSectionLock lock(worker_lock_);
    worker_serving_ = false;
    mark_stop_kept(*this, stops_asked_.load(std::memory_order_acquire));
}

bool CorvaneWrapper::carry_on_after_stop() {
    platform::CriticalSectionLock lock(worker_lock_);
    if (start_queued()) return true;
    worker_serving_ = false;
    // A stop asked since this one was taken finds the session already ended: nothing is left to
    // keep, and no worker is left to serve it.
    mark_stop_kept(*this, stops_asked_.load(std::memory_order_acquire));
    return false;
}

bool CorvaneWrapper::serve(const WrapperRequest& request) {
    switch (request.type) {
        case RequestNone:
            // Every frame reported so far has been served: a view still open without a frame for
            // longer than the gap has ended.
            end_unreported_views();
            platform::sleep_ms(kIdlePollMs);
            return true;
        case RequestStart:
            if (!session_begun_) begin_session();
            return true;
        case RequestLoad:
            load_cell(cell_of(request));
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
            // A later stop replaced those still waiting, so this one covers every stop asked so far,
            // but for those queued behind a start, which belong to the next session.
            stop_in_hand_.store(start_queued() ? stops_before_start_.load(std::memory_order_acquire)
                                               : stops_asked_.load(std::memory_order_acquire),
                                std::memory_order_release);
            finish_session();
            mark_stop_kept(*this, stop_in_hand_.load(std::memory_order_acquire));
            return carry_on_after_stop();
        default:
            return true;
    }
}

void CorvaneWrapper::take_start_settings() {
    StartSettings start = load_start_settings();
    settings_ = std::move(start.reading.settings);
    apply_client_settings(&session_, settings_);
    const bool logging = log_file_.use(settings_.log_file);
    session_.log_callback = logging ? on_session_log : nullptr;
    // A value refused with nowhere to log it would leave the game guessing.
    if (!logging) {
        for (const std::string& refusal : start.reading.refusals) {
            char line[kRefusalLineSize];
            std::snprintf(line, sizeof line, "Corvane client: %s\n", refusal.c_str());
            platform::write_diagnostic(line);
        }
    }
    log_start_settings(&session_, start, settings_);
}

void CorvaneWrapper::begin_session() {
    session_begun_ = true;
    take_start_settings();
    // Asked at every start, so that a player who withdraws consent is anonymous from the next one.
    set_identity_kept(settings_.consent);
    start_result_ = api_.start(&session_);
    log_start_outcome(&session_, start_result_);
    unstarted_load_logged_ = false;
    started_ = start_result_ == 0 ? 1 : 0;
    if (started_) api_.refresh_cache(&session_, kRefreshCacheSeconds);
}

void CorvaneWrapper::load_cell(WrapperCell* cell) {
    served_cell_freed_ = false;
    cell->record.cell_id = 1;
    cell->loaded = 0;
    if (!started_ && !unstarted_load_logged_) {
        log_unstarted_load(&session_, start_result_);
        unstarted_load_logged_ = true;
    }
    if (started_) {
        api_.select(&session_, 1, &cell->record);
        // A game that passes no callback gets none rather than a jump to address 0.
        if (cell->selected_callback != nullptr) {
            cell->selected_callback(&cell->state, cell->context, cell);
        }
        // The game let go of the cell: neither its content nor another callback is wanted.
        if (served_cell_freed_) return;
        cell->loaded = api_.load(&session_, 1, &cell->record) == 0 ? 1 : 0;
    }
    if (cell->loaded) {
        publish_view_rule(cell);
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
    api_.track(&session_, &cell->record, size_ratio, angle, &served_views_);
}

void CorvaneWrapper::release_cell(WrapperCell* cell) {
    // The views the game reported since the last track served end with the cell, and are served
    // before it goes.
    if (take_views(cell, true) && started_) track_cell(cell);
    // Whatever was queued behind the free concerns a cell that no longer exists: dropping it
    // keeps callbacks and session calls away from freed memory.
    discard_requests(cell);
    // The script may have kept the cell: from here on it can no longer reach the record.
    sdk_release_cell(&cell->record);
    delete block_of(cell);
}

void CorvaneWrapper::finish_session() {
    if (started_) {
        api_.stop(&session_);
        started_ = 0;
    }
    session_begun_ = false;
    start_result_ = kNoStartServed;
    unstarted_load_logged_ = false;
}
