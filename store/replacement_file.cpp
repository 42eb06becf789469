#include "store/replacement_file.h"

#include <cstddef>
#include <string>

#include "platform/files.h"

namespace store {

namespace {

constexpr char16_t kTemporarySuffix[] = u".tmp";

}  // namespace

bool temporary_path_beside(const char16_t* path, char16_t* out) {
    const size_t length = std::char_traits<char16_t>::length(path);
    const size_t suffix_length = std::char_traits<char16_t>::length(kTemporarySuffix);
    if (length + suffix_length >= static_cast<size_t>(platform::kMaxPathUnits)) {
        return false;
    }
    std::char_traits<char16_t>::copy(out, path, length);
    std::char_traits<char16_t>::copy(out + length, kTemporarySuffix, suffix_length + 1);
    return true;
}

}  // namespace store
