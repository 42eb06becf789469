// An adaptive pthread mutex: a waiter spins on it for a while before it sleeps in the kernel.
#include <pthread.h>

#include <new>

#include "platform/short_lock.h"

namespace platform {

namespace {

pthread_mutex_t* mutex_in(unsigned char* storage) { return reinterpret_cast<pthread_mutex_t*>(storage); }

}  // namespace

ShortLock::ShortLock() {
    static_assert(sizeof(pthread_mutex_t) <= sizeof native_ && alignof(pthread_mutex_t) <= 8);
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ADAPTIVE_NP);
    const int status = pthread_mutex_init(mutex_in(native_), &attributes);
    pthread_mutexattr_destroy(&attributes);
    if (status != 0) throw std::bad_alloc();
}

ShortLock::~ShortLock() { pthread_mutex_destroy(mutex_in(native_)); }

void ShortLock::lock() { pthread_mutex_lock(mutex_in(native_)); }

void ShortLock::unlock() { pthread_mutex_unlock(mutex_in(native_)); }

}  // namespace platform
