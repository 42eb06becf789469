// The re-entrant lock behind CriticalSection: a recursive pthread mutex.
#include <pthread.h>

#include <new>

#include "platform/sync.h"

namespace platform {

struct CriticalSection::Native {
    pthread_mutex_t mutex;
};

CriticalSection::Native* CriticalSection::create_native() {
    auto* native = new Native;
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    const int status = pthread_mutex_init(&native->mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
    if (status != 0) {
        delete native;
        throw std::bad_alloc();
    }
    return native;
}

void CriticalSection::destroy_native(Native* native) {
    pthread_mutex_destroy(&native->mutex);
    delete native;
}

void CriticalSection::lock_native(Native* native) { pthread_mutex_lock(&native->mutex); }

void CriticalSection::unlock_native(Native* native) { pthread_mutex_unlock(&native->mutex); }

}  // namespace platform
