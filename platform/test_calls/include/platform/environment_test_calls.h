// Changing the process's environment, which only the tests do: the library only reads it.
#ifndef CORVANE_PLATFORM_ENVIRONMENT_TEST_CALLS_H
#define CORVANE_PLATFORM_ENVIRONMENT_TEST_CALLS_H

namespace platform {

// Sets the variable (UTF-8 value), or removes it when value is null; true on success. Seen by
// environment_value in every module of the process.
bool set_environment_value(const char* name, const char* value);

}  // namespace platform

#endif
