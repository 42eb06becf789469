// How much memory this process holds, for tests that watch a long run for growth.
#ifndef CORVANE_PLATFORM_PROCESS_MEMORY_H
#define CORVANE_PLATFORM_PROCESS_MEMORY_H

#include <cstdint>

namespace platform {

// The bytes of this process that are resident in memory (its working set on Windows), or -1
// when the system does not say.
int64_t resident_bytes();

}  // namespace platform

#endif
