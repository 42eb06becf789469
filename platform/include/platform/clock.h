// The high-resolution counter, the monotonic milliseconds and the calendar clock.
#ifndef CORVANE_PLATFORM_CLOCK_H
#define CORVANE_PLATFORM_CLOCK_H

#include <cstdint>

namespace platform {

int64_t performance_counter();
int64_t performance_frequency();  // counts per second
int64_t calendar_seconds();       // seconds since 1970-01-01 00:00 UTC
// Milliseconds of the monotonic clock since an arbitrary point, wrapping at 2^32 (about 49 days):
// only differences are meant, taken in 32 bits so that a 32-bit game pays no 64-bit arithmetic
// for them. Read at the system tick's resolution (a few milliseconds on Linux, at most 16 on
// Windows), which costs a fraction of a precise reading: the game's thread reads it per cell and
// frame.
uint32_t monotonic_tick_ms();

}  // namespace platform

#endif
