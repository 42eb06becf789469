// A lock for sections of a handful of instructions that two threads take often, such as the game's
// thread and the worker handing requests to each other. Taking it free is one atomic exchange and
// letting go is a plain store, so neither side ever makes a system call for it: a thread that
// finds it taken watches it, since the holder is nearly always about to let go, and yields its
// processor only when the holder seems not to run. Not re-entrant. Its lock and unlock make it
// usable with std::lock_guard.
#ifndef CORVANE_PLATFORM_SHORT_LOCK_H
#define CORVANE_PLATFORM_SHORT_LOCK_H

#include <atomic>

namespace platform {

class ShortLock {
public:
    ShortLock() = default;
    ShortLock(const ShortLock&) = delete;
    ShortLock& operator=(const ShortLock&) = delete;

    void lock() {
        if (!try_lock()) wait_and_lock();
    }
    // Looks before it writes: a failed exchange would take the line from the holder all the same.
    bool try_lock() {
        return !taken_.load(std::memory_order_relaxed) && !taken_.exchange(true, std::memory_order_acquire);
    }
    void unlock() { taken_.store(false, std::memory_order_release); }

private:
    void wait_and_lock();

    std::atomic<bool> taken_{false};
};

}  // namespace platform

#endif
