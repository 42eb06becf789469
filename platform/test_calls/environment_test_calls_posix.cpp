#include <cstdlib>

#include "platform/environment_test_calls.h"

namespace platform {

bool set_environment_value(const char* name, const std::optional<std::string>& value) {
    return (value ? setenv(name, value->c_str(), 1) : unsetenv(name)) == 0;
}

}  // namespace platform
