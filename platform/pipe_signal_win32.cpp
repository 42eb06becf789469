#include "platform/pipe_signal.h"

namespace platform {

// A write into a pipe without a reader only fails here.
void without_pipe_signal(void (*work)(void*), void* context) { work(context); }

}  // namespace platform
