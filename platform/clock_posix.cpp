// The counter is the monotonic clock in nanoseconds, the tick its coarse reading; the calendar
// clock is the real-time clock.
#include <ctime>

#include "platform/clock.h"

namespace platform {

namespace {

constexpr int64_t kNanosecondsPerSecond = 1000000000;
constexpr uint32_t kMillisecondsPerSecond = 1000;
constexpr uint32_t kNanosecondsPerMillisecond = 1000000;

}  // namespace

int64_t performance_counter() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * kNanosecondsPerSecond + now.tv_nsec;
}

uint32_t monotonic_tick_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return static_cast<uint32_t>(now.tv_sec) * kMillisecondsPerSecond +
           static_cast<uint32_t>(now.tv_nsec) / kNanosecondsPerMillisecond;
}

int64_t performance_frequency() { return kNanosecondsPerSecond; }

int64_t calendar_seconds() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec);
}

}  // namespace platform
