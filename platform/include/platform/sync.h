// Re-entrant critical sections that know their owner and depth, and interlocked counters.
#ifndef CORVANE_PLATFORM_SYNC_H
#define CORVANE_PLATFORM_SYNC_H

#include <atomic>
#include <cstdint>

#include "platform/thread.h"

namespace platform {

class CriticalSection {
public:
    CriticalSection();
    ~CriticalSection();
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void enter();
    // False, and nothing changes, when the calling thread does not own the section.
    bool leave();
    bool owned_by_current_thread() const;
    // How many enters of the owner are not yet matched by a leave; 0 when free.
    uint32_t depth() const;

private:
    // The operating system's re-entrant lock, one implementation per target.
    struct Native;
    static Native* create_native();
    static void destroy_native(Native* native);
    static void lock_native(Native* native);
    static void unlock_native(Native* native);

    Native* native_;
    std::atomic<ThreadId> owner_{0};
    std::atomic<uint32_t> depth_{0};
};

// Scoped enter/leave for native code.
class CriticalSectionLock {
public:
    explicit CriticalSectionLock(CriticalSection& section) : section_(section) { section_.enter(); }
    ~CriticalSectionLock() { section_.leave(); }
    CriticalSectionLock(const CriticalSectionLock&) = delete;
    CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

private:
    CriticalSection& section_;
};

// Interlocked increment and decrement of a plain 32-bit field; both return the new value.
inline int32_t interlocked_increment(int32_t& value) {
    return std::atomic_ref<int32_t>(value).fetch_add(1) + 1;
}
inline int32_t interlocked_decrement(int32_t& value) {
    return std::atomic_ref<int32_t>(value).fetch_sub(1) - 1;
}

}  // namespace platform

#endif
