// Owner and depth bookkeeping shared by both targets. Only the owner writes them, and only while
// it holds the lock, so that other threads may read them without taking it.
#include "platform/sync.h"

namespace platform {

CriticalSection::CriticalSection() : native_(create_native()) {}

CriticalSection::~CriticalSection() { destroy_native(native_); }

void CriticalSection::enter() {
    lock_native(native_);
    owner_.store(current_thread_id());
    depth_.store(depth_.load() + 1);
}

bool CriticalSection::leave() {
    if (!owned_by_current_thread()) {
        return false;
    }
    const uint32_t remaining = depth_.load() - 1;
    depth_.store(remaining);
    // The owner is cleared before the lock goes, so that the next owner's mark is never overwritten.
    if (remaining == 0) {
        owner_.store(0);
    }
    unlock_native(native_);
    return true;
}

bool CriticalSection::owned_by_current_thread() const { return owner_.load() == current_thread_id(); }

uint32_t CriticalSection::depth() const { return depth_.load(); }

}  // namespace platform
