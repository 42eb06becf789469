// What the directory search needs from the operating system; dir_search.cpp keeps the record's
// state on top of it.
#ifndef CORVANE_PLATFORM_DIR_SEARCH_BACKEND_H
#define CORVANE_PLATFORM_DIR_SEARCH_BACKEND_H

#include <cstdint>

namespace platform::search_backend {

// An entry as the search reports it: name in the process's code page, search_entry_type.
struct EntryOut {
    char* name;
    int name_size;
    int* type;
};

// Starts a search and reads its first entry; kSearchFailed when nothing matches.
intptr_t start(const char16_t* pattern, const EntryOut& out);
// False at the end.
bool next(intptr_t handle, const EntryOut& out);
void end(intptr_t handle);

}  // namespace platform::search_backend

#endif
