// How much memory this process holds, for tests that watch a long run for growth.
#ifndef CORVANE_PLATFORM_PROCESS_MEMORY_H
#define CORVANE_PLATFORM_PROCESS_MEMORY_H

#include <cstdint>

namespace platform {

// The bytes of this process that are resident in memory (its working set on Windows), or -1
// when the system does not say.
int64_t resident_bytes();

// The bytes of the C heap's blocks in use in this process, over every thread, or -1 when the
// system does not say: a benchmark's measure of what a library holds, taken before and after.
int64_t heap_bytes_in_use();

}  // namespace platform

#endif
