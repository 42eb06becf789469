#include "store/cache_path.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string_view>

#include "platform/files.h"
#include "platform/text_encoding.h"

namespace store {

std::u16string_view cache_directory(const ORVSESSION* session) {
    const auto begin = std::begin(session->cache_dir);
    const auto end = std::find(begin, std::end(session->cache_dir), u'\0');
    return {begin, static_cast<size_t>(end - begin)};
}

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Whether text is the upper-case word in any letter case.
bool is_word(std::string_view text, std::string_view word) {
    return text.size() == word.size() && std::equal(text.begin(), text.end(), word.begin(), [](char c, char w) {
               return (c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c) == w;
           });
}

// Windows opens a device, not a file, for these names with any extension and in any letter case
// (a download to "nul.bik" would report success and store nothing); they are refused on every
// target, so that a name means the same file everywhere.
bool names_a_device(std::string_view component) {
    std::string_view stem = component.substr(0, component.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
    for (std::string_view device : {"CON", "PRN", "AUX", "NUL"}) {
        if (is_word(stem, device)) return true;
    }
    return stem.size() == 4 && (is_word(stem.substr(0, 3), "COM") || is_word(stem.substr(0, 3), "LPT")) &&
           stem[3] >= '1' && stem[3] <= '9';
}

}  // namespace

bool path_is_safe(const char* name) {
    if (name == nullptr) {
        return false;
    }
    if (name[0] == '.' || is_separator(name[0])) {
        return false;
    }
    if (std::strstr(name, "..") != nullptr || std::strpbrk(name, "$:") != nullptr) {
        return false;
    }
    const std::string_view path(name);
    for (size_t begin = 0; begin <= path.size();) {
        size_t end = begin;
        while (end < path.size() && !is_separator(path[end])) ++end;
        if (names_a_device(path.substr(begin, end - begin))) return false;
        begin = end + 1;
    }
    return true;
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
