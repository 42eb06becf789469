// The working set, through the kernel32 form of the process-status call (no psapi.dll import).
#define PSAPI_VERSION 2
#include <windows.h>
#include <psapi.h>

#include "platform/process_memory.h"

namespace platform {

int64_t resident_bytes() {
    PROCESS_MEMORY_COUNTERS counters{};
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return -1;
    return static_cast<int64_t>(counters.WorkingSetSize);
}

}  // namespace platform
