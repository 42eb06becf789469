#include "script/confined_files.h"

#include <cerrno>

#include "platform/files.h"
#include "store/cache_path.h"

namespace {

bool exists(const char16_t* path) {
    platform::FileTimes times{};
    return platform::stat_wide(path, &times);
}

}  // namespace

bool confined_path(const ORVSESSION* session, const char* name, char16_t* out) noexcept {
    try {
        return session != nullptr && store::build_cache_path(store::cache_directory(session), name, out);
    } catch (...) {
        return false;
    }
}

std::FILE* open_confined(const ORVSESSION* session, const char* name, const char* mode) noexcept {
    char16_t path[platform::kMaxPathUnits];
    if (!confined_path(session, name, path)) {
        errno = ENOENT;
        return nullptr;
    }
    errno = 0;
    std::FILE* file = platform::open_wide(path, mode);
    // The platform's calls do not all set errno (the Windows file functions report elsewhere,
    // and a refused mode is refused before any call), so a failure that left none is told apart
    // by looking at the file.
    if (file == nullptr && errno == 0) {
        errno = exists(path) ? EACCES : EINVAL;
    }
    return file;
}

int remove_confined(const ORVSESSION* session, const char* name) noexcept {
    char16_t path[platform::kMaxPathUnits];
    if (!confined_path(session, name, path)) {
        return ENOENT;
    }
    errno = 0;
    if (!exists(path)) {
        return errno != 0 ? errno : ENOENT;
    }
    platform::delete_file(path);
    return exists(path) ? EACCES : 0;
}

namespace {

int move_confined(const ORVSESSION* session, const char* from_name, const char* to_name,
                  int (*move)(const char16_t*, const char16_t*)) noexcept {
    char16_t from_path[platform::kMaxPathUnits];
    char16_t to_path[platform::kMaxPathUnits];
    if (!confined_path(session, from_name, from_path) || !confined_path(session, to_name, to_path)) {
        return ENOENT;
    }
    errno = 0;
    if (move(from_path, to_path) == 0) {
        return 0;
    }
    if (errno != 0) {
        return errno;
    }
    if (!exists(from_path)) {
        return ENOENT;
    }
    return exists(to_path) ? EEXIST : EACCES;
}

}  // namespace

int rename_confined(const ORVSESSION* session, const char* from_name, const char* to_name) noexcept {
    return move_confined(session, from_name, to_name, platform::rename_file);
}

int replace_confined(const ORVSESSION* session, const char* from_name, const char* to_name) noexcept {
    return move_confined(session, from_name, to_name, platform::replace_file);
}
