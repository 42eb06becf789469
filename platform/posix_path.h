// UTF-16 paths as the POSIX calls take them.
#ifndef CORVANE_PLATFORM_POSIX_PATH_H
#define CORVANE_PLATFORM_POSIX_PATH_H

#include <optional>
#include <string>

namespace platform {

// UTF-8 with every backslash turned into "/", since Windows accepts both as separators and the
// names the client builds use either. None for a null path or one that cannot be converted.
std::optional<std::string> posix_path(const char16_t* path);

}  // namespace platform

#endif
