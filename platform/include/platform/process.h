// Running another program to its end, for tools and tests that drive the build's own programs,
// and the running program's own location.
#ifndef CORVANE_PLATFORM_PROCESS_H
#define CORVANE_PLATFORM_PROCESS_H

#include <cstdint>
#include <string>
#include <vector>

#include "platform/thread.h"

namespace platform {

// Starts argv[0] (a path, UTF-8) with the arguments that follow it (UTF-8; passed as they are,
// each as one argument) and waits for it to end. Its standard output and standard error both go
// to the file output_path (UTF-8), which is created or emptied first. Returns the program's exit
// code, or -1 when it could not be started or was ended by a signal. A program still running after
// timeout_ms is killed, and the result is kProcessTimedOut.
inline constexpr int kProcessTimedOut = -2;
int run_process(const std::vector<std::string>& argv, const std::string& output_path,
                uint32_t timeout_ms = kInfinite);

// The running program's own file (UTF-8, absolute), for tools that find what they were installed
// with beside themselves; empty when the system cannot say.
std::string program_path();

}  // namespace platform

#endif
