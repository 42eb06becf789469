#include <algorithm>
#include <cstring>
#include <iterator>

#include "platform/files.h"
#include "store/cache_path.h"
#include "store/target_store.h"
#include "target_store_files.h"

namespace store {

File open_unmarked(const char16_t* path, const char* mode) {
    platform::set_attributes(path, platform::kAttributeNormal);
    return File{platform::open_wide(path, mode)};
}

bool tdb_path(const ORVSESSION* session, char16_t* out) {
    const char* name = session->internal->target_filename;
    const size_t length = strnlen(name, sizeof session->internal->target_filename);
    // The empty name would give the cache directory itself, and the file beside it lie outside.
    if (length == 0 || length == sizeof session->internal->target_filename) {
        return false;
    }
    return build_cache_path(cache_directory(session), name, out);
}

bool take_cache_file_name(char* field, size_t field_size, const char* name) {
    const size_t length = strnlen(name, field_size);
    if (length == 0 || length == field_size || !path_is_safe(name)) {
        return false;
    }
    std::memcpy(field, name, length + 1);
    return true;
}

}  // namespace store
