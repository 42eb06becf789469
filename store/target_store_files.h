// What loading and saving the target file share: where its files are and how they are opened.
#ifndef CORVANE_STORE_TDB_FILES_H
#define CORVANE_STORE_TDB_FILES_H

#include <cstdio>
#include <memory>

namespace store {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Opens after clearing the file's marks (read-only, hidden), which another program may have set
// and which would stand in the way of reading or replacing it.
File open_unmarked(const char16_t* path, const char* mode);

}  // namespace store

#endif
