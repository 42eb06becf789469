// The resident size from /proc/self/statm, whose second field counts the resident pages.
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

}  // namespace platform
