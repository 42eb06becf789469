// The one object behind the library's export: game threads queue requests, one worker thread
// serves them against the session API and calls the game back.
#ifndef CORVANE_WRAPPER_CORVANE_WRAPPER_H
#define CORVANE_WRAPPER_CORVANE_WRAPPER_H

#include <atomic>
#include <cstdint>

#include "corvane/records.h"
#include "corvane/wrapper.h"
#include "platform/short_lock.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "sdk/served_views.h"
#include "wrapper/pending_requests.h"
#include "wrapper/session_api.h"
#include "wrapper/session_log.h"
#include "wrapper/start_settings.h"
#include "wrapper/view_timer.h"
#include "wrapper/wrapper_request.h"

// The worker's session record and how far the game's stops have got. Standard layout with the
// record first, so that a notification the session sends with the record's address finds the rest.
struct WrapperSession {
    ORVSESSION session_;
    // Counted by StopSession; the worker sets stops_kept_ to the count its stop covers once that
    // stop has committed the session's views, or found none to keep.
    std::atomic<uint32_t> stops_asked_{0};
    std::atomic<uint32_t> stop_in_hand_{0};
    std::atomic<uint32_t> stops_kept_{0};
    // Where the session's log lines go while a start's settings name a log file.
    SessionLog* session_log_ = nullptr;
};

class CorvaneWrapper final : public ICorvaneWrapper, private WrapperSession {
public:
    explicit CorvaneWrapper(const SessionApi& api = native_session_api());
    // Ends a worker that was never stopped, so that unloading never leaves it running code
    // that is gone.
    ~CorvaneWrapper();
    // For a process that exits while its other threads still call in: ends the worker and leaves
    // everything else in place, so that a late call finds this object and its queue as they were.
    void end_before_exit() { end_worker(); }
    CorvaneWrapper(const CorvaneWrapper&) = delete;
    CorvaneWrapper& operator=(const CorvaneWrapper&) = delete;

    void CORVANE_METHOD StartSession() override;
    void CORVANE_METHOD StopSession() override;
    void CORVANE_METHOD Reserved2() override;
    void CORVANE_METHOD Reserved3(uint32_t value) override;
    void CORVANE_METHOD SendImpressions(uint32_t ignored) override;
    WrapperCell* CORVANE_METHOD CreateCell(CellSelectedCallback selected, CellReadyCallback ready,
                                           uint32_t ignored, void* context) override;
    void CORVANE_METHOD FreeCell(WrapperCell* cell) override;
    int32_t CORVANE_METHOD GetCellState(WrapperCell* cell) override;
    const char* CORVANE_METHOD GetCellText(uint32_t ignored) override;
    uint32_t CORVANE_METHOD GetCellFlag(WrapperCell* cell) override;
    void CORVANE_METHOD SetCellFlag(WrapperCell* cell) override;
    void CORVANE_METHOD SetCellView(WrapperCell* cell, int32_t reference_width, int32_t reference_height,
                                    int32_t cell_width, int32_t cell_height, uint8_t facing) override;
    void CORVANE_METHOD TrackCell(WrapperCell* cell) override;

private:
    // Request queue (game threads and worker).
    // False when the request could not be stored.
    bool queue_request(int32_t type, uintptr_t param);
    // Supersedes what the request replaces and queues it, under the request lock.
    bool enqueue(const WrapperRequest& request);
    // behind_running_worker: a start that must leave the session's pending request ahead of it.
    void enqueue_session(int32_t type, bool behind_running_worker);
    PendingLinks& pending_of(uintptr_t param);
    WrapperRequest request_of(const TakenRequest& taken);
    WrapperRequest take_request();
    // Hands the cell's views to served_views_; false when it has none to hand.
    bool take_views(WrapperCell* cell, bool ending);
    // Ends the views of cells the game no longer reports and queues their tracks.
    void end_unreported_views();
    void publish_view_rule(WrapperCell* cell);
    void wait_while_current(uintptr_t param);
    void discard_requests(WrapperCell* cell);
    // A start for a worker that serves on: the session's pending request stays ahead of it.
    void append_start();
    bool start_queued();
    void release_cells_of_queued_frees();
    // Game side of a stop: returns once the worker has kept the stop's views (cutting the
    // session's transfers meanwhile), or after a bound; at once on the worker itself.
    void wait_until_stop_kept(uint32_t stop);
    bool stop_kept(uint32_t stop) const;

    // Worker thread.
    static uint32_t worker_entry(void* self);
    void worker_main();
    // False when the worker must end.
    bool serve(const WrapperRequest& request);
    void begin_session();
    void load_cell(WrapperCell* cell);
    void track_cell(WrapperCell* cell);
    void release_cell(WrapperCell* cell);
    // The session's notifications: the client script tells when its stop has committed.
    static void on_session_progress(ORVSESSION* session, int32_t stage, int32_t waiting);
    static void mark_stop_kept(WrapperSession& session, uint32_t stop);
    static void on_session_log(ORVSESSION* session, uint32_t level, const char* text);
    // Reads the settings, takes them over into the session record and opens the log they name.
    void take_start_settings();
    // Stops the session if it started.
    void finish_session();
    // After a stop: true when a start queued behind it keeps the worker serving; otherwise the
    // worker ends.
    bool carry_on_after_stop();
    void end_worker();

    // Held for a handful of instructions at a time, never while the worker serves; nobody enters
    // it twice.
    alignas(64) platform::ShortLock request_lock_;
    uintptr_t current_param_ = 0;
    PendingRequests requests_;
    // The requests with parameter 0, each in its own entry, so that they never need room: the one
    // that a pending start waits behind, the start, and the one queued behind that start. Ahead
    // and behind swap roles when the start has been served.
    PendingLinks session_start_;
    PendingLinks session_others_[2];
    PendingLinks* session_ahead_ = &session_others_[0];
    PendingLinks* session_behind_ = &session_others_[1];
    // Worker only: the cell it serves was freed from one of its own callbacks.
    bool served_cell_freed_ = false;
    // Worker only: the views of the track being served, taken with it.
    ServedViews served_views_{};
    OpenViews open_views_;
    uint32_t started_ = 0;
    // Worker only: the settings of the latest start (the consent the game gave among them), the
    // result of that start, and whether a load that got nothing for the lack of a session was
    // already logged since.
    ClientSettings settings_ = default_client_settings();
    int32_t start_result_ = kNoStartServed;
    bool unstarted_load_logged_ = false;
    SessionLog log_file_;
    // Worker only: a start was served since the last stop, so a further one is ignored.
    bool session_begun_ = false;
    // The stops asked before the latest start: a stop served while that start waits covers them.
    std::atomic<uint32_t> stops_before_start_{0};

    const SessionApi api_;
    // Guards the worker handle and worker_serving_: StartSession and a worker deciding to end
    // after a stop agree under it on which worker serves a new start.
    platform::CriticalSection worker_lock_;
    platform::Thread* worker_ = nullptr;
    std::atomic<platform::ThreadId> worker_id_{0};
    std::atomic<bool> finishing_{false};
    // From a worker's creation until it decides to end; its last touch of this object clears it.
    bool worker_serving_ = false;
};

#endif
