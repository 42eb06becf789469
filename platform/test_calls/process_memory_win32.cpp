// The working set, through the kernel32 form of the process-status call (no psapi.dll import);
// the heap in use by a walk over the C runtime's heap.
#define PSAPI_VERSION 2
#include <malloc.h>
#include <windows.h>
#include <psapi.h>

#include "platform/process_memory.h"

namespace platform {

int64_t resident_bytes() {
    PROCESS_MEMORY_COUNTERS counters{};
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return -1;
    return static_cast<int64_t>(counters.WorkingSetSize);
}

int64_t heap_bytes_in_use() {
    _HEAPINFO entry{};
    int64_t used = 0;
    int status = _HEAPOK;
    while ((status = _heapwalk(&entry)) == _HEAPOK) {
        if (entry._useflag == _USEDENTRY) used += static_cast<int64_t>(entry._size);
    }
    return status == _HEAPEND ? used : -1;
}

}  // namespace platform
