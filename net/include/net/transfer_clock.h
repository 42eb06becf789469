// The clock of every transfer's deadline and waits: the monotonic counter in whole seconds, so
// that a step of the calendar clock (a user setting the time, a time sync) neither ends a
// transfer early nor holds it for the length of the step. Deadlines that arrive from outside
// are calendar times; each transfer turns its own into this clock once, as it starts.
#ifndef CORVANE_NET_TRANSFER_CLOCK_H
#define CORVANE_NET_TRANSFER_CLOCK_H

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "platform/clock.h"

namespace net {

// Seconds on the transfer clock; never 0, which stands for "no deadline".
inline int64_t now_seconds() {
    return platform::performance_counter() / platform::performance_frequency() + 1;
}

// A calendar deadline (0: none) as the same moment on the transfer clock: as many seconds from
// now as it is from the calendar's now. One already passed stays passed.
inline int32_t transfer_deadline(int32_t calendar_deadline) {
    if (calendar_deadline == 0) return 0;
    const int64_t left = int64_t{calendar_deadline} - platform::calendar_seconds();
    const int64_t now = now_seconds();
    return static_cast<int32_t>(std::clamp<int64_t>(now + left, 1, INT32_MAX));
}

// A deadline of 0 never passes.
inline bool deadline_passed(int32_t deadline) { return deadline != 0 && now_seconds() > deadline; }

// A wait of at most wait_seconds that ends by the second in which the deadline (0: none) passes,
// so that a deadline never waits out a whole further wait.
inline std::chrono::seconds wait_before_deadline(int32_t wait_seconds, int32_t deadline) {
    int64_t wait = wait_seconds;
    if (deadline != 0) wait = std::min<int64_t>(wait, int64_t{deadline} + 1 - now_seconds());
    return std::chrono::seconds(std::max<int64_t>(wait, 0));
}

}  // namespace net

#endif
