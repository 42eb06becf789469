#include <cstring>
#include <vector>

#include "platform/files.h"
#include "store/cache_path.h"
#include "store/target_store.h"
#include "target_store_files.h"

namespace store {
namespace {

// A file marked read-only would survive its deletion on Windows.
bool remove_marked(const char16_t* path) {
    platform::set_attributes(path, platform::kAttributeNormal);
    platform::delete_file(path);
    platform::FileTimes times{};
    return !platform::stat_wide(path, &times);
}

}  // namespace

bool tdb_forget(ORVSESSION* session) {
    bool all_gone = true;
    char16_t path[platform::kMaxPathUnits] = {};
    if (tdb_path(session, path)) all_gone = remove_marked(path);

    const std::u16string_view directory = cache_directory(session);
    char16_t pattern[platform::kMaxPathUnits] = {};
    if (!build_cache_path(directory, kTargetSearchPattern, pattern)) return false;
    // Listed whole before any is deleted: a search does not say what it yields for entries that
    // go while it runs.
    std::vector<std::u16string> found;
    platform::ODIR search{};
    platform::dir_search_init(&search, pattern);
    char name[platform::kMaxPathUnits];
    int type = 0;
    while (platform::dir_search_next(&search, name, sizeof name, &type)) {
        char16_t other[platform::kMaxPathUnits] = {};
        if (type != platform::kEntryTypeDirectory && names_target_file(name) &&
            build_cache_path(directory, name, other)) {
            found.emplace_back(other);
        }
    }
    platform::dir_search_close(&search);
    for (const std::u16string& other : found) all_gone = remove_marked(other.c_str()) && all_gone;
    return all_gone;
}

}  // namespace store
