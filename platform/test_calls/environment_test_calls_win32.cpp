#include <windows.h>

#include "platform/environment_test_calls.h"

namespace platform {

bool set_environment_value(const char* name, const std::optional<std::string>& value) {
    return SetEnvironmentVariableA(name, value ? value->c_str() : nullptr) != 0;
}

}  // namespace platform
