// Absolute deadlines on the monotonic clock, for the timed waits and sleeps of the POSIX side.
#ifndef CORVANE_PLATFORM_MONOTONIC_DEADLINE_POSIX_H
#define CORVANE_PLATFORM_MONOTONIC_DEADLINE_POSIX_H

#include <cstdint>
#include <ctime>

namespace platform {

inline timespec monotonic_deadline_after(uint32_t milliseconds) {
    constexpr long kNanosecondsPerSecond = 1000000000L;
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += static_cast<time_t>(milliseconds / 1000);
    deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    if (deadline.tv_nsec >= kNanosecondsPerSecond) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= kNanosecondsPerSecond;
    }
    return deadline;
}

}  // namespace platform

#endif
