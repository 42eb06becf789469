// A slim reader/writer lock taken exclusively: a waiter spins on it for a while before it sleeps.
#include <windows.h>

#include "platform/short_lock.h"

namespace platform {

struct ShortLock::Native {
    SRWLOCK lock = SRWLOCK_INIT;
};

ShortLock::ShortLock() : native_(new Native) {}

ShortLock::~ShortLock() { delete native_; }

void ShortLock::lock() { AcquireSRWLockExclusive(&native_->lock); }

void ShortLock::unlock() { ReleaseSRWLockExclusive(&native_->lock); }

}  // namespace platform
