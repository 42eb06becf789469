// Events as a flag under a mutex, waited on with a condition variable on the monotonic clock, so
// that a change of the calendar clock neither shortens nor stretches a wait.
#include <pthread.h>

#include <new>

#include "monotonic_deadline_posix.h"
#include "platform/thread.h"

namespace platform {

struct Event {
    pthread_mutex_t mutex;
    pthread_cond_t condition;
    bool manual_reset;
    bool signalled;
};

Event* event_create(bool manual_reset, bool initially_set) {
    auto* event = new (std::nothrow) Event{};
    if (event == nullptr) {
        return nullptr;
    }
    pthread_condattr_t attributes;
    bool ready = pthread_condattr_init(&attributes) == 0;
    if (ready) {
        ready = pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC) == 0 &&
                pthread_cond_init(&event->condition, &attributes) == 0;
        pthread_condattr_destroy(&attributes);
    }
    if (!ready) {
        delete event;
        return nullptr;
    }
    if (pthread_mutex_init(&event->mutex, nullptr) != 0) {
        pthread_cond_destroy(&event->condition);
        delete event;
        return nullptr;
    }
    event->manual_reset = manual_reset;
    event->signalled = initially_set;
    return event;
}

void event_set(Event* event) {
    if (event == nullptr) {
        return;
    }
    pthread_mutex_lock(&event->mutex);
    event->signalled = true;
    // An auto-reset event lets exactly one waiter through, so waking the others would be wasted.
    if (event->manual_reset) {
        pthread_cond_broadcast(&event->condition);
    } else {
        pthread_cond_signal(&event->condition);
    }
    pthread_mutex_unlock(&event->mutex);
}

void event_reset(Event* event) {
    if (event == nullptr) {
        return;
    }
    pthread_mutex_lock(&event->mutex);
    event->signalled = false;
    pthread_mutex_unlock(&event->mutex);
}

uint32_t event_wait(Event* event, uint32_t timeout_ms) {
    if (event == nullptr) {
        return kWaitFailed;
    }
    const timespec deadline = monotonic_deadline_after(timeout_ms == kInfinite ? 0 : timeout_ms);
    pthread_mutex_lock(&event->mutex);
    int status = 0;
    while (!event->signalled && status == 0) {
        status = timeout_ms == kInfinite
                     ? pthread_cond_wait(&event->condition, &event->mutex)
                     : pthread_cond_timedwait(&event->condition, &event->mutex, &deadline);
    }
    const bool woken = event->signalled;
    if (woken && !event->manual_reset) {
        event->signalled = false;
    }
    pthread_mutex_unlock(&event->mutex);
    return woken ? kWaitObject0 : kWaitTimeout;
}

void event_close(Event* event) {
    if (event == nullptr) {
        return;
    }
    pthread_cond_destroy(&event->condition);
    pthread_mutex_destroy(&event->mutex);
    delete event;
}

}  // namespace platform
