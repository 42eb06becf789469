// What loading and saving the target file share: where its files are and how they are opened.
#ifndef CORVANE_STORE_TDB_FILES_H
#define CORVANE_STORE_TDB_FILES_H

#include <cstdio>
#include <cstring>
#include <memory>

namespace store {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Opens after clearing the file's marks (read-only, hidden), which another program may have set
// and which would stand in the way of reading or replacing it.
File open_unmarked(const char16_t* path, const char* mode);

// The other target files that a load falls back on when the target file does not open.
inline constexpr char kTargetSearchPattern[] = "*.tdb";

// True when the first ".tdb" of the name ends it; upper-case endings and doubled ones do not count.
inline bool names_target_file(const char* name) {
    constexpr char kTargetSuffix[] = ".tdb";
    const char* found = std::strstr(name, kTargetSuffix);
    return found != nullptr && found[sizeof kTargetSuffix - 1] == '\0';
}

}  // namespace store

#endif
