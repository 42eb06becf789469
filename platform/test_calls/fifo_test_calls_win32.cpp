/*
 * Reports failure for every path without touching the file system.
 */
#include "platform/fifo_test_calls.h"

namespace platform {

bool make_fifo(const char*) { return false; }

}  // namespace platform
