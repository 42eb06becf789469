// The high-resolution counter and the calendar clock.
#ifndef CORVANE_PLATFORM_CLOCK_H
#define CORVANE_PLATFORM_CLOCK_H

#include <cstdint>

namespace platform {

int64_t performance_counter();
int64_t performance_frequency();  // counts per second
int64_t calendar_seconds();       // seconds since 1970-01-01 00:00 UTC

}  // namespace platform

#endif
