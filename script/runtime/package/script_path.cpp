#include <cstring>

#include "package/script_package.h"
#include "platform/files.h"
#include "platform/text_encoding.h"

namespace {

// Units of text before its terminator, or -1 when none lies within the field.
template <typename Unit, size_t N>
int terminated_length(const Unit (&field)[N]) {
    for (size_t i = 0; i < N; ++i) {
        if (field[i] == 0) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

}  // namespace

bool script_path(const ORVSESSION* session, char16_t* out) {
    out[0] = 0;
    if (session == nullptr || session->internal == nullptr) {
        return false;
    }
    const int directory_length = terminated_length(session->cache_dir);
    if (directory_length < 0 || terminated_length(session->internal->script_filename) < 0 ||
        directory_length + 1 >= platform::kMaxPathUnits) {
        return false;
    }
    const int name_room = platform::kMaxPathUnits - directory_length - 1;
    if (platform::narrow_to_wide(session->internal->script_filename, out + directory_length + 1,
                                 name_room) < 0) {
        return false;
    }
    std::memcpy(out, session->cache_dir, sizeof(char16_t) * static_cast<size_t>(directory_length));
    out[directory_length] = u'/';
    return true;
}
