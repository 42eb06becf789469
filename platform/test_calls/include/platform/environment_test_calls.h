// Setting the process's environment, for tests of what the library reads from it.
#ifndef CORVANE_PLATFORM_ENVIRONMENT_TEST_CALLS_H
#define CORVANE_PLATFORM_ENVIRONMENT_TEST_CALLS_H

#include <optional>
#include <string>

namespace platform {

// Sets the variable, or removes it given no value; true on success.
bool set_environment_value(const char* name, const std::optional<std::string>& value);

}  // namespace platform

#endif
