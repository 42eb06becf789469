/*
 * Makes named pipes that only the owner may read or write.
 */
#include <sys/stat.h>

#include "platform/fifo_test_calls.h"

namespace platform {

bool make_fifo(const char* path) { return mkfifo(path, 0600) == 0; }

}  // namespace platform
