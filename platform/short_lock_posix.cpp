// An adaptive pthread mutex: a waiter spins on it for a while before it sleeps in the kernel.
#include <pthread.h>

#include <new>

#include "platform/short_lock.h"

namespace platform {

struct ShortLock::Native {
    pthread_mutex_t mutex;
};

ShortLock::ShortLock() : native_(new Native) {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ADAPTIVE_NP);
    const int status = pthread_mutex_init(&native_->mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
    if (status != 0) {
        delete native_;
        throw std::bad_alloc();
    }
}

ShortLock::~ShortLock() {
    pthread_mutex_destroy(&native_->mutex);
    delete native_;
}

void ShortLock::lock() { pthread_mutex_lock(&native_->mutex); }

void ShortLock::unlock() { pthread_mutex_unlock(&native_->mutex); }

}  // namespace platform
