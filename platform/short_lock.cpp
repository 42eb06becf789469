#include "platform/short_lock.h"

#include <cstdint>

#include "platform/thread.h"

namespace platform {

namespace {

// A waiter looks at the lock less and less often: every look takes the line from the holder, who
// writes it again to let go. The longest gap stays well below a holder's time slice.
constexpr uint32_t kMostPausesBetweenLooks = 8;
// Looks at the longest gap before the holder is taken to have been interrupted, when the
// processor is better given to it (or to anyone) than spent watching: a holder keeps the lock for
// well under a microsecond, these looks take some tens of microseconds, which on a machine with
// one processor is all that waiting for a preempted holder may cost before it gets to run.
constexpr uint32_t kLooksBeforeYield = 50;
// A holder of lower priority may not be scheduled by a yield at all: sleeping lets it run.
constexpr uint32_t kYieldsBeforeSleep = 100;

void pause_processor() {
#if defined(__i386__) || defined(__x86_64__)
    __builtin_ia32_pause();
#endif
}

}  // namespace

void ShortLock::wait_and_lock() {
    uint32_t pauses = 1;
    uint32_t looks = 0;
    uint32_t yields = 0;
    for (;;) {
        for (uint32_t pause = 0; pause < pauses; ++pause) pause_processor();
        if (try_lock()) return;
        if (pauses < kMostPausesBetweenLooks) {
            pauses *= 2;
        } else if (++looks >= kLooksBeforeYield) {
            looks = 0;
            if (yields < kYieldsBeforeSleep) {
                ++yields;
                thread_yield();
            } else {
                sleep_ms(1);
            }
        }
    }
}

}  // namespace platform
