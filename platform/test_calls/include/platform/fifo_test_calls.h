// Named pipes in the file system, which only the tests make: a game's settings may name one.
#ifndef CORVANE_PLATFORM_FIFO_TEST_CALLS_H
#define CORVANE_PLATFORM_FIFO_TEST_CALLS_H

namespace platform {

// Makes a named pipe at path (UTF-8); false on failure and where the system has none in its
// file system (Windows).
bool make_fifo(const char* path);

}  // namespace platform

#endif
