// Threads, manual- and auto-reset events and sleeping. Wait results follow the Windows values so
// that script code sees the same numbers on every target.
#ifndef CORVANE_PLATFORM_THREAD_H
#define CORVANE_PLATFORM_THREAD_H

#include <cstdint>

namespace platform {

inline constexpr uint32_t kWaitObject0 = 0;
inline constexpr uint32_t kWaitTimeout = 258;
inline constexpr uint32_t kWaitFailed = 4294967295u;
inline constexpr uint32_t kInfinite = 4294967295u;

using ThreadFunction = uint32_t (*)(void* argument);

struct Thread;

// Starts a thread at once with the default stack size; null when it cannot be created. While the
// thread runs it keeps the module that holds its code loaded.
Thread* thread_create(ThreadFunction function, void* argument);
// kWaitObject0 once the thread has ended, kWaitTimeout after timeout_ms, kWaitFailed on a bad handle.
uint32_t thread_wait(Thread* thread, uint32_t timeout_ms);
// Releases the handle; a thread still running goes on and cleans up after itself.
void thread_close(Thread* thread);

using ThreadId = uint64_t;
ThreadId current_thread_id();

struct Event;

Event* event_create(bool manual_reset, bool initially_set);
void event_set(Event* event);
void event_reset(Event* event);
uint32_t event_wait(Event* event, uint32_t timeout_ms);
void event_close(Event* event);

void sleep_ms(uint32_t milliseconds);
// Offers the rest of the thread's time slice to any thread ready to run.
void thread_yield();

}  // namespace platform

#endif
