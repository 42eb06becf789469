// Directory search as Windows does it: the directory part of the pattern is opened, the last
// component is matched against every entry with * and ?, and "." and ".." come with the rest.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <string_view>

#include "dir_search_backend.h"
#include "platform/files.h"
#include "platform/text_encoding.h"
#include "posix_path.h"

namespace platform::search_backend {
namespace {

struct Search {
    DIR* directory;
    std::u16string last_component;
};

// * matches any run of units, ? exactly one; comparison is exact, as the file system's is.
bool wildcard_match(std::u16string_view pattern, std::u16string_view name) {
    size_t p = 0;
    size_t n = 0;
    size_t star = std::u16string_view::npos;
    size_t star_name = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == u'?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == u'*') {
            star = p++;
            star_name = n;
        } else if (star != std::u16string_view::npos) {
            p = star + 1;
            n = ++star_name;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*') {
        ++p;
    }
    return p == pattern.size();
}

// Windows lets "name.*" match "name" as well, which is what makes "*.*" list every entry.
bool component_matches(std::u16string_view pattern, std::u16string_view name) {
    if (wildcard_match(pattern, name)) {
        return true;
    }
    return pattern.ends_with(u".*") && wildcard_match(pattern.substr(0, pattern.size() - 2), name);
}

uint32_t attributes_of(DIR* directory, const char* name) {
    struct stat status {};
    if (fstatat(dirfd(directory), name, &status, 0) != 0) {
        return kAttributeArchive;
    }
    uint32_t attributes = S_ISDIR(status.st_mode) ? kAttributeDirectory : kAttributeArchive;
    if ((status.st_mode & S_IWUSR) == 0) {
        attributes |= kAttributeReadOnly;
    }
    return attributes;
}

bool read_matching(Search& search, const EntryOut& out) {
    while (const dirent* entry = readdir(search.directory)) {
        char16_t wide_name[kMaxPathUnits];
        if (narrow_to_wide(entry->d_name, wide_name, kMaxPathUnits) < 0 ||
            !component_matches(search.last_component, wide_name) ||
            wide_to_narrow(wide_name, out.name, out.name_size) < 0) {
            continue;
        }
        *out.type = search_entry_type(attributes_of(search.directory, entry->d_name));
        return true;
    }
    return false;
}

Search* handle_search(intptr_t handle) { return reinterpret_cast<Search*>(handle); }

}  // namespace

intptr_t start(const char16_t* pattern, const EntryOut& out) {
    const std::u16string_view whole(pattern);
    const size_t separator = whole.find_last_of(u"/\\");
    std::u16string directory_part;
    if (separator == std::u16string_view::npos) {
        directory_part = u".";
    } else {
        directory_part = whole.substr(0, separator == 0 ? 1 : separator);
    }
    const auto native_directory = posix_path(directory_part.c_str());
    if (!native_directory) {
        return kSearchFailed;
    }
    auto search = std::make_unique<Search>();
    search->last_component = whole.substr(separator == std::u16string_view::npos ? 0 : separator + 1);
    search->directory = opendir(native_directory->c_str());
    if (search->directory == nullptr) {
        return kSearchFailed;
    }
    if (!read_matching(*search, out)) {
        closedir(search->directory);
        return kSearchFailed;
    }
    return reinterpret_cast<intptr_t>(search.release());
}

bool next(intptr_t handle, const EntryOut& out) { return read_matching(*handle_search(handle), out); }

void end(intptr_t handle) {
    std::unique_ptr<Search> search(handle_search(handle));
    closedir(search->directory);
}

}  // namespace platform::search_backend
