#include "fake_session_api.h"

#include <cstddef>

#include "wrapper/wrapper_cell.h"

namespace {

std::atomic<FakeSessionApi*> active_fake{nullptr};

constexpr uint32_t kBlockedPatienceMs = 60000;

void record(const char* name, const ORVCELL* cell = nullptr, int32_t number = 0) {
    Call call;
    call.name = name;
    call.cell = cell == nullptr ? nullptr : cell_of_record(cell);
    call.number = number;
    FakeSessionApi::active().log().add(std::move(call));
}

int32_t fake_start(ORVSESSION* session) {
    record("start");
    FakeSessionApi& fake = FakeSessionApi::active();
    if (fake.start_leaves_record) session->internal = &fake.left_record;
    return fake.start_result.load();
}

int32_t fake_refresh_cache(ORVSESSION*, int32_t seconds) {
    record("refresh_cache", nullptr, seconds);
    return 0;
}

int32_t fake_select(ORVSESSION*, int32_t count, ORVCELL* cells) {
    record("select", cells, count);
    // The rule of the chosen campaign, as the client script writes it.
    for (int32_t i = 0; i < count; ++i) cells[i].min_size = FakeSessionApi::kMinSize;
    return 0;
}

int32_t fake_load(ORVSESSION* session, int32_t count, ORVCELL* cells) {
    return FakeSessionApi::active().load(session, count, cells);
}

int32_t fake_free(ORVSESSION*, int32_t count, ORVCELL* cells) {
    record("free_content", cells, count);
    return 0;
}

int32_t fake_track(ORVSESSION*, ORVCELL* cell, float size, float angle, const ServedViews* views) {
    Call call;
    call.name = "track";
    call.cell = cell_of_record(cell);
    call.size = size;
    call.angle = angle;
    if (views != nullptr) call.views = *views;
    FakeSessionApi::active().log().add(std::move(call));
    return 0;
}

int32_t fake_commit(ORVSESSION*) {
    record("commit");
    return 0;
}

int32_t fake_send(ORVSESSION*) {
    record("send");
    return 0;
}

int32_t fake_stop(ORVSESSION* session) {
    record("stop");
    if (FakeSessionApi::active().on_stop != nullptr) FakeSessionApi::active().on_stop();
    if (FakeSessionApi::active().on_stop_session != nullptr)
        FakeSessionApi::active().on_stop_session(session);
    return 0;
}

// The fake runs no transfers that could be cut.
void fake_abort_transfers(ORVSESSION*) {}

// Logged only when there is a record to release, as the native call acts only then.
int32_t fake_release_unstarted(ORVSESSION* session) {
    if (session->internal == nullptr) return ORV_ERR_NO_SESSION;
    record("release_unstarted");
    session->internal = nullptr;
    return 0;
}

}  // namespace

FakeSessionApi::FakeSessionApi(CallLog& log)
    : log_(log),
      blocked_(platform::event_create(true, false)),
      released_(platform::event_create(true, false)) {
    active_fake.store(this);
}

FakeSessionApi::~FakeSessionApi() {
    active_fake.store(nullptr);
    platform::event_close(blocked_);
    platform::event_close(released_);
}

const SessionApi& FakeSessionApi::table() {
    static const SessionApi api{fake_start, fake_refresh_cache,   fake_select,           fake_load,
                                fake_free,  fake_track,           fake_commit,           fake_send,
                                fake_stop,  fake_abort_transfers, fake_release_unstarted};
    return api;
}

FakeSessionApi& FakeSessionApi::active() { return *active_fake.load(); }

void FakeSessionApi::block_next_load() {
    platform::event_reset(blocked_);
    platform::event_reset(released_);
    block_next_.store(true);
}

bool FakeSessionApi::wait_until_blocked() {
    return platform::event_wait(blocked_, kBlockedPatienceMs) == platform::kWaitObject0;
}

void FakeSessionApi::release_blocked_load() { platform::event_set(released_); }

int32_t FakeSessionApi::load(ORVSESSION*, int32_t count, ORVCELL* cells) {
    record("load", cells, count);
    if (block_next_.exchange(false)) {
        platform::event_set(blocked_);
        platform::event_wait(released_, kBlockedPatienceMs);
    }
    const int32_t result = load_result.load();
    if (result == 0) {
        cells->buffer = content_;
        cells->content_size = kContentSize;
    }
    return result;
}

const WrapperCell* cell_of_record(const ORVCELL* record) {
    return reinterpret_cast<const WrapperCell*>(reinterpret_cast<const unsigned char*>(record) -
                                                offsetof(WrapperCell, record));
}
