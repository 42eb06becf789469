/*
 * A null value picks unsetenv; an empty string still sets the variable.
 */
#include <cstdlib>

#include "platform/environment_test_calls.h"

namespace platform {

bool set_environment_value(const char* name, const char* value) {
    return (value != nullptr ? setenv(name, value, 1) : unsetenv(name)) == 0;
}

}  // namespace platform
