// A slim reader/writer lock taken exclusively: a waiter spins on it for a while before it sleeps.
#include <windows.h>

#include "platform/short_lock.h"

namespace platform {

namespace {

SRWLOCK* lock_in(unsigned char* storage) { return reinterpret_cast<SRWLOCK*>(storage); }

}  // namespace

ShortLock::ShortLock() {
    static_assert(sizeof(SRWLOCK) <= sizeof native_ && alignof(SRWLOCK) <= 8);
    InitializeSRWLock(lock_in(native_));
}

ShortLock::~ShortLock() = default;

void ShortLock::lock() { AcquireSRWLockExclusive(lock_in(native_)); }

void ShortLock::unlock() { ReleaseSRWLockExclusive(lock_in(native_)); }

}  // namespace platform
