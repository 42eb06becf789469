#include "platform/pipe_signal.h"

#include <pthread.h>
#include <signal.h>
#include <time.h>

namespace platform {

void without_pipe_signal(void (*work)(void*), void* context) {
    sigset_t pipe_only;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    sigset_t previous;
    if (pthread_sigmask(SIG_BLOCK, &pipe_only, &previous) != 0) {
        work(context);
        return;
    }
    sigset_t pending;
    const bool waiting_before = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    work(context);
    if (!waiting_before && sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
        const timespec no_wait{};
        sigtimedwait(&pipe_only, nullptr, &no_wait);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace platform
