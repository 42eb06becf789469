#include "script/live_records.h"

#include <mutex>
#include <new>
#include <unordered_map>

#include "script/interpreter.h"

namespace {

struct LiveRecord {
    RecordKind kind;
    const void* interpreter;
};

struct LiveRecords {
    std::mutex lock;
    std::unordered_map<const void*, LiveRecord> records;
};

// Never destroyed: a game's threads may still free cells while exit handlers run. The library's
// teardown gives the storage back instead.
LiveRecords& live_records() {
    alignas(LiveRecords) static unsigned char storage[sizeof(LiveRecords)];
    static LiveRecords* const instance = new (storage) LiveRecords;
    return *instance;
}

}  // namespace

bool remember_live_record(lua_State* state, const void* record, RecordKind kind) noexcept {
    const LiveRecord entry{kind, interpreter_identity(state)};
    LiveRecords& live = live_records();
    const std::lock_guard guard(live.lock);
    try {
        live.records.insert_or_assign(record, entry);
        return true;
    } catch (...) {
        return false;
    }
}

void forget_live_record(const void* record) noexcept {
    LiveRecords& live = live_records();
    const std::lock_guard guard(live.lock);
    live.records.erase(record);
}

void forget_live_records_of(const void* interpreter) noexcept {
    LiveRecords& live = live_records();
    const std::lock_guard guard(live.lock);
    std::erase_if(live.records,
                  [interpreter](const auto& entry) { return entry.second.interpreter == interpreter; });
}

void release_live_record_storage() noexcept {
    LiveRecords& live = live_records();
    const std::lock_guard guard(live.lock);
    std::unordered_map<const void*, LiveRecord>().swap(live.records);
}

namespace live_records_detail {

bool lock_if_live(lua_State* state, const void* record, RecordKind kind) noexcept {
    // Taken before the lock: the identity is a call into the interpreter.
    const void* interpreter = interpreter_identity(state);
    LiveRecords& live = live_records();
    live.lock.lock();
    const auto found = live.records.find(record);
    if (found != live.records.end() && found->second.kind == kind &&
        found->second.interpreter == interpreter) {
        return true;
    }
    live.lock.unlock();
    return false;
}

void unlock_records() noexcept { live_records().lock.unlock(); }

}  // namespace live_records_detail
