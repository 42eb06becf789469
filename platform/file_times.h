// Both targets' stat structures name their fields alike; only their types differ. Include it
// after the target's <sys/stat.h>: glibc spells some of the field names as macros.
#ifndef CORVANE_PLATFORM_FILE_TIMES_H
#define CORVANE_PLATFORM_FILE_TIMES_H

#include <cstdint>

#include "platform/files.h"

namespace platform {

// Narrows the stat result into out, when there is one, as the client's 32-bit fields take it.
template <typename Status>
void copy_file_times(const Status& status, FileTimes* out) {
    if (out != nullptr) {
        out->access_time = static_cast<int32_t>(status.st_atime);
        out->change_time = static_cast<int32_t>(status.st_ctime);
        out->modification_time = static_cast<int32_t>(status.st_mtime);
        out->size = static_cast<int32_t>(status.st_size);
    }
}

}  // namespace platform

#endif
