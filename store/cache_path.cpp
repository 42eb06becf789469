#include "store/cache_path.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "platform/files.h"
#include "platform/text_encoding.h"

namespace store {

std::u16string_view cache_directory(const ORVSESSION* session) {
    const auto begin = std::begin(session->cache_dir);
    const auto end = std::find(begin, std::end(session->cache_dir), u'\0');
    return {begin, static_cast<size_t>(end - begin)};
}

bool path_is_safe(const char* name) {
    if (name == nullptr) {
        return false;
    }
    if (name[0] == '.' || name[0] == '/' || name[0] == '\\') {
        return false;
    }
    return std::strstr(name, "..") == nullptr && std::strpbrk(name, "$:") == nullptr;
}

bool build_cache_path(std::u16string_view cache_dir, const char* name, char16_t* out) {
    if (!path_is_safe(name)) {
        return false;
    }
    // Built aside and copied only when whole: a cut path could name another file that passes.
    char16_t path[platform::kMaxPathUnits];
    const size_t directory_length = cache_dir.size();
    if (directory_length + 1 > static_cast<size_t>(platform::kMaxPathUnits)) {
        return false;
    }
    std::copy(cache_dir.begin(), cache_dir.end(), path);
    size_t length = directory_length;
    if (name[0] != 0) {
        if (directory_length + 2 > static_cast<size_t>(platform::kMaxPathUnits)) {
            return false;
        }
        path[length++] = u'/';
        const int name_length = platform::narrow_to_wide(
            name, path + length, platform::kMaxPathUnits - static_cast<int>(length));
        if (name_length < 0) {
            return false;
        }
        length += static_cast<size_t>(name_length);
    }
    path[length] = 0;
    std::copy(path, path + length + 1, out);
    return true;
}

}  // namespace store
