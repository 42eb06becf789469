// A session API that records every call in a CallLog and answers as the test configures it. The
// wrapper sees it through the same function table as the native client.
#ifndef CORVANE_TESTS_WRAPPER_FAKE_SESSION_API_H
#define CORVANE_TESTS_WRAPPER_FAKE_SESSION_API_H

#include <atomic>
#include <cstdint>

#include "call_log.h"
#include "platform/thread.h"
#include "wrapper/session_api.h"

class FakeSessionApi {
public:
    // The content a successful load places in the cell record.
    static constexpr uint32_t kContentSize = 1234;
    // The share of the screen, in percent, from which a selected cell is in view.
    static constexpr float kMinSize = 1.5f;

    // Becomes the instance behind table() until destroyed.
    explicit FakeSessionApi(CallLog& log);
    ~FakeSessionApi();
    FakeSessionApi(const FakeSessionApi&) = delete;
    FakeSessionApi& operator=(const FakeSessionApi&) = delete;

    static const SessionApi& table();
    static FakeSessionApi& active();

    CallLog& log() { return log_; }
    void* content() { return content_; }

    std::atomic<int32_t> start_result{0};
    std::atomic<int32_t> load_result{0};
    // The start attaches left_record to the session, as a failed or disabled start leaves one.
    std::atomic<bool> start_leaves_record{false};
    ORVINTERNAL left_record{};
    // Run by stop on the worker, after the call is logged; set before the session starts.
    void (*on_stop)() = nullptr;
    // Run by stop after on_stop, with the session: a client script's stop, which notifies the host.
    void (*on_stop_session)(ORVSESSION* session) = nullptr;

    // The next load does not return until release_blocked_load(): the worker is then busy with
    // that cell for as long as the test needs.
    void block_next_load();
    bool wait_until_blocked();
    void release_blocked_load();

    // Called by the table's functions.
    int32_t load(ORVSESSION* session, int32_t count, ORVCELL* cells);

private:
    CallLog& log_;
    unsigned char content_[kContentSize] = {};
    std::atomic<bool> block_next_{false};
    platform::Event* blocked_;
    platform::Event* released_;
};

// The cell that holds a record the wrapper passed to the session API.
const WrapperCell* cell_of_record(const ORVCELL* record);

#endif
