#include "posix_path.h"

#include <algorithm>

#include "platform/files.h"
#include "platform/text_encoding.h"

namespace platform {

std::optional<std::string> posix_path(const char16_t* path) {
    // Every UTF-16 unit takes at most three UTF-8 bytes.
    constexpr int kMaxPathBytes = 3 * kMaxPathUnits + 1;
    std::string converted(kMaxPathBytes, '\0');
    const int length = wide_to_narrow(path, converted.data(), kMaxPathBytes);
    if (path == nullptr || length < 0) {
        return std::nullopt;
    }
    converted.resize(static_cast<size_t>(length));
    std::replace(converted.begin(), converted.end(), '\\', '/');
    return converted;
}

}  // namespace platform
