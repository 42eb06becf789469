// Threads on pthreads. A thread's end is a manual-reset event, so waiting on a thread is waiting
// on that event. The block that holds it is shared by the handle and the running thread and freed
// by whichever lets go last; the pthread itself is detached.
#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <mutex>
#include <new>

#include "monotonic_deadline_posix.h"
#include "platform/thread.h"

namespace platform {

struct Thread {
    ThreadFunction function;
    void* argument;
    void* module;
    Event* ended;
    std::atomic<int> holders;
};

namespace {

void release(Thread* thread) {
    if (thread->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        event_close(thread->ended);
        delete thread;
    }
}

// The counterpart of ending a Windows thread with FreeLibraryAndExitThread: the reference that a
// thread holds on the module of its code is dropped by a thread-specific-data destructor, which
// libc calls after the thread's own code has returned, so the last dlclose never unmaps code that
// is still to run.
using KeyDestructor = void (*)(void*);

pthread_key_t module_key;
bool module_key_ready = false;

void create_module_key() {
    // dlclose's int result is ignored by the caller, which is harmless in the C calling convention;
    // the detour through void (*)() is the accepted way to say the cast is meant.
    auto destructor = reinterpret_cast<KeyDestructor>(reinterpret_cast<void (*)()>(&dlclose));
    module_key_ready = pthread_key_create(&module_key, destructor) == 0;
}

void* trampoline(void* parameter);

// Taken by the creating thread, which is itself running this module's code, so that there is no
// moment in which the new thread runs here without a reference. Null when none could be taken.
void* hold_own_module() {
    static std::once_flag once;
    std::call_once(once, create_module_key);
    Dl_info info{};
    if (!module_key_ready || dladdr(reinterpret_cast<void*>(&trampoline), &info) == 0 ||
        info.dli_fname == nullptr) {
        return nullptr;
    }
    return dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
}

void* trampoline(void* parameter) {
    auto* thread = static_cast<Thread*>(parameter);
    // Should the key refuse the value, the reference is kept for good: never unloading is better
    // than unloading too early.
    if (thread->module != nullptr) {
        pthread_setspecific(module_key, thread->module);
    }
    thread->function(thread->argument);
    event_set(thread->ended);
    release(thread);
    return nullptr;
}

}  // namespace

Thread* thread_create(ThreadFunction function, void* argument) {
    if (function == nullptr) {
        return nullptr;
    }
    auto* thread = new (std::nothrow) Thread{function, argument, nullptr, nullptr, {2}};
    if (thread == nullptr) {
        return nullptr;
    }
    thread->ended = event_create(true, false);
    if (thread->ended == nullptr) {
        delete thread;
        return nullptr;
    }
    thread->module = hold_own_module();
    pthread_attr_t attributes;
    bool started = pthread_attr_init(&attributes) == 0;
    if (started) {
        pthread_t native{};
        started = pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED) == 0 &&
                  pthread_create(&native, &attributes, &trampoline, thread) == 0;
        pthread_attr_destroy(&attributes);
    }
    if (!started) {
        if (thread->module != nullptr) {
            dlclose(thread->module);
        }
        event_close(thread->ended);
        delete thread;
        return nullptr;
    }
    return thread;
}

uint32_t thread_wait(Thread* thread, uint32_t timeout_ms) {
    return thread == nullptr ? kWaitFailed : event_wait(thread->ended, timeout_ms);
}

void thread_close(Thread* thread) {
    if (thread != nullptr) {
        release(thread);
    }
}

namespace {

// Every enter and leave of a critical section asks for the caller's id: a system call each time
// would cost more than the rest of the section. The id of a thread never changes, except that a
// child of fork has the parent's in its copy of the cache. Initial-exec keeps it in the static TLS
// block even in the loaded library: a dynamic TLS block of a thread that is still running when
// the process exits makes LeakSanitizer's exit-time scan crash.
__attribute__((tls_model("initial-exec"))) thread_local ThreadId cached_thread_id = 0;

void forget_thread_id_in_child() { cached_thread_id = 0; }

[[maybe_unused]] const bool fork_handler_registered =
    pthread_atfork(nullptr, nullptr, forget_thread_id_in_child) == 0;

}  // namespace

ThreadId current_thread_id() {
    if (cached_thread_id == 0) cached_thread_id = static_cast<ThreadId>(gettid());
    return cached_thread_id;
}

void sleep_ms(uint32_t milliseconds) {
    const timespec deadline = monotonic_deadline_after(milliseconds);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

void thread_yield() { sched_yield(); }

}  // namespace platform
