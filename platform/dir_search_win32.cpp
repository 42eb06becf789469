#include <windows.h>

#include "dir_search_backend.h"
#include "platform/files.h"
#include "platform/text_encoding.h"
#include "win32_text.h"

namespace platform::search_backend {
namespace {

bool report(const WIN32_FIND_DATAW& found, const EntryOut& out) {
    if (wide_to_narrow(utf16_text(found.cFileName), out.name, out.name_size) < 0) {
        return false;
    }
    *out.type = search_entry_type(found.dwFileAttributes);
    return true;
}

// Entries whose name does not fit the caller's buffer are passed over, never cut.
bool next_reported(HANDLE search, WIN32_FIND_DATAW& found, const EntryOut& out) {
    while (FindNextFileW(search, &found) != 0) {
        if (report(found, out)) {
            return true;
        }
    }
    return false;
}

HANDLE handle_search(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

intptr_t start(const char16_t* pattern, const EntryOut& out) {
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW(windows_text(pattern), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return kSearchFailed;
    }
    if (!report(found, out) && !next_reported(search, found, out)) {
        FindClose(search);
        return kSearchFailed;
    }
    return reinterpret_cast<intptr_t>(search);
}

bool next(intptr_t handle, const EntryOut& out) {
    WIN32_FIND_DATAW found{};
    return next_reported(handle_search(handle), found, out);
}

void end(intptr_t handle) { FindClose(handle_search(handle)); }

}  // namespace platform::search_backend
