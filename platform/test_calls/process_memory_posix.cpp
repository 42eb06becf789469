// The resident size from /proc/self/statm, whose second field counts the resident pages; the
// heap in use from the C library's figures, summed over its arenas.
#include <malloc.h>
#include <unistd.h>

#include <fstream>

#include "platform/process_memory.h"

namespace platform {

int64_t resident_bytes() {
    std::ifstream statm("/proc/self/statm");
    int64_t pages = 0;
    int64_t resident_pages = 0;
    if (!(statm >> pages >> resident_pages)) return -1;
    return resident_pages * static_cast<int64_t>(sysconf(_SC_PAGESIZE));
}

int64_t heap_bytes_in_use() {
    const struct mallinfo2 info = mallinfo2();
    // Large blocks are mapped on their own and counted apart from the arenas' blocks.
    return static_cast<int64_t>(info.uordblks + info.hblkhd);
}

}  // namespace platform
