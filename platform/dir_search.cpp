#include "dir_search_backend.h"
#include "platform/files.h"

namespace platform {

void dir_search_init(ODIR* dir, const char16_t* pattern) {
    dir->first = 1;
    dir->handle = 0;
    dir->pattern[0] = 0;
    int length = 0;
    while (pattern != nullptr && pattern[length] != 0) {
        if (length + 1 >= kMaxPathUnits) {
            dir->pattern[0] = 0;
            return;
        }
        dir->pattern[length] = pattern[length];
        ++length;
    }
    dir->pattern[length] = 0;
}

bool dir_search_next(ODIR* dir, char* name, int name_size, int* type) {
    const search_backend::EntryOut out{name, name_size, type};
    if (dir->first != 0) {
        // A failed start keeps first set, so that the next call tries again.
        dir->handle = search_backend::start(dir->pattern, out);
        if (dir->handle == kSearchFailed) {
            return false;
        }
        dir->first = 0;
        return true;
    }
    if (dir->handle == 0 || dir->handle == kSearchFailed) {
        return false;
    }
    return search_backend::next(dir->handle, out);
}

void dir_search_close(ODIR* dir) {
    if (dir->handle != 0 && dir->handle != kSearchFailed) {
        search_backend::end(dir->handle);
        dir->handle = 0;
    }
}

}  // namespace platform
