// The process's environment variables, read where the library takes a setting from them.
#ifndef CORVANE_PLATFORM_ENVIRONMENT_H
#define CORVANE_PLATFORM_ENVIRONMENT_H

#include <optional>
#include <string>

namespace platform {

// The variable's value (narrow text as the system keeps it); nothing when it is not set.
std::optional<std::string> environment_value(const char* name);

}  // namespace platform

#endif
