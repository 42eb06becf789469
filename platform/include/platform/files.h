// File routines on UTF-16 paths. Windows takes the paths as they are; POSIX converts them to
// UTF-8 at this boundary and treats a backslash as a separator, as Windows does. Attribute bits
// are the Windows ones on every target.
#ifndef CORVANE_PLATFORM_FILES_H
#define CORVANE_PLATFORM_FILES_H

#include <cstdint>
#include <cstdio>

namespace platform {

inline constexpr uint32_t kAttributeReadOnly = 0x1;
inline constexpr uint32_t kAttributeDirectory = 0x10;
inline constexpr uint32_t kAttributeArchive = 0x20;
inline constexpr uint32_t kAttributeNormal = 0x80;

// Longest path in UTF-16 units, terminating zero included.
inline constexpr int kMaxPathUnits = 1024;
// Longest mode text that open_wide takes.
inline constexpr int kMaxOpenModeLength = 8;

struct FileTimes {
    int32_t access_time;
    int32_t change_time;
    int32_t modification_time;
    // Taken from a 32-bit signed size: files of 2 GiB and more are not described correctly.
    int64_t size;
};

// Opened shared for reading and writing; mode as for fopen ("rb", "wb", "ab", "rt", ...), at most
// 8 characters. Null on failure.
std::FILE* open_wide(const char16_t* path, const char* mode);
bool stat_wide(const char16_t* path, FileTimes* out);
// True when path names a directory (a file, or nothing, is none); otherwise errno may say why.
bool is_directory(const char16_t* path);
bool create_directory(const char16_t* path);
// Non-zero on success, as the operating system reports it. Without kAttributeReadOnly in the bits
// (kAttributeNormal, for instance) a read-only mark is cleared; with it the file is marked.
int set_attributes(const char16_t* path, uint32_t attributes);
void delete_file(const char16_t* path);
// 0, or -1 on failure; fails when new_path exists.
int rename_file(const char16_t* old_path, const char16_t* new_path);
// 0, or -1 on failure; an existing new_path is replaced in one step, so a reader sees either the
// old file or the new one, never neither.
int replace_file(const char16_t* old_path, const char16_t* new_path);
// Flushes the stream and has the system write the file's data to the disk, so that a rename
// that follows never shows a file whose bytes were still only in memory. True on success;
// otherwise errno says why.
bool flush_to_disk(std::FILE* file);

inline constexpr intptr_t kSearchFailed = -1;

// One directory search; handle is 0 before it starts and kSearchFailed after a start that found
// nothing.
struct ODIR {
    char16_t pattern[kMaxPathUnits];
    uint8_t first;
    intptr_t handle;
};

inline constexpr int kEntryTypeDirectory = 1;
inline constexpr int kEntryTypeOther = 2;

// A directory that also carries another mark (read-only, archive, ...) counts as "other".
constexpr int search_entry_type(uint32_t attributes) {
    return attributes == kAttributeDirectory ? kEntryTypeDirectory : kEntryTypeOther;
}

// Copies the pattern (wildcards * and ? in the last component). A pattern too long for the
// record is not cut: the search then finds nothing.
void dir_search_init(ODIR* dir, const char16_t* pattern);
// Reads the next entry: its name in the process's code page (entries whose name would not fit
// name_size are passed over) and its search_entry_type. False at the end, when nothing matched
// and after dir_search_close.
bool dir_search_next(ODIR* dir, char* name, int name_size, int* type);
// Ends an open search; a search that never started or failed to start is left as it is.
void dir_search_close(ODIR* dir);

}  // namespace platform

#endif
