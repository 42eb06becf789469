// File routines on UTF-16 paths. Windows takes the paths as they are; POSIX converts them to
// UTF-8 at this boundary. Attribute bits are the Windows ones on every target.
#ifndef CORVANE_PLATFORM_FILES_H
#define CORVANE_PLATFORM_FILES_H

#include <cstdint>
#include <cstdio>

namespace platform {

inline constexpr uint32_t kAttributeReadOnly = 0x1;
inline constexpr uint32_t kAttributeDirectory = 0x10;
inline constexpr uint32_t kAttributeNormal = 0x80;

// Longest path in UTF-16 units, terminating zero included.
inline constexpr int kMaxPathUnits = 1024;

struct FileTimes {
    int32_t access_time;
    int32_t change_time;
    int32_t modification_time;
    int64_t size;
};

// Opened shared for reading and writing; mode as for fopen ("rb", "wb", "ab", "rt", ...), at most
// 8 characters. Null on failure.
std::FILE* open_wide(const char16_t* path, const char* mode);
bool stat_wide(const char16_t* path, FileTimes* out);
bool create_directory(const char16_t* path);
// Non-zero on success, as the operating system reports it.
int set_attributes(const char16_t* path, uint32_t attributes);
void delete_file(const char16_t* path);
// 0, or -1 on failure.
int rename_file(const char16_t* old_path, const char16_t* new_path);

inline constexpr intptr_t kSearchFailed = -1;

// One directory search; handle is 0 before it starts and kSearchFailed after a start that found
// nothing.
struct ODIR {
    char16_t pattern[kMaxPathUnits];
    uint8_t first;
    intptr_t handle;
};

void dir_search_init(ODIR* dir, const char16_t* pattern);
// Type 1 for an entry whose attribute bits are exactly the directory bit, 2 otherwise.
bool dir_search_next(ODIR* dir, char* name, int name_size, int* type);
void dir_search_close(ODIR* dir);

}  // namespace platform

#endif
