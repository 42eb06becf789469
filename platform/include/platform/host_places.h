// Where the library finds its settings and what it tells a developer: its own folder, the
// process's environment, absolute forms of paths and a channel for lines that have no log file.
#ifndef CORVANE_PLATFORM_HOST_PLACES_H
#define CORVANE_PLATFORM_HOST_PLACES_H

#include <optional>
#include <string>

namespace platform {

// The folder of the library (or program) whose code this is, absolute, without a trailing
// separator; empty when the system cannot say.
std::u16string own_module_folder();

// The variable's value as UTF-8; none when it is unset or empty.
std::optional<std::string> environment_value(const char* name);

// path made absolute against the working directory, with "." and ".." steps resolved as text;
// the path itself when the system cannot say.
std::u16string absolute_path(const std::u16string& path);

// One line for a developer when there is nowhere else to say it: the standard error stream, and
// on Windows the debugger's output too.
void write_diagnostic(const char* line);

}  // namespace platform

#endif
