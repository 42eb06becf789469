// Writing into a pipe whose reader has gone: on POSIX systems such a write raises a signal that
// ends the process unless the game has set it aside; the library's own writes must fail instead.
#ifndef CORVANE_PLATFORM_PIPE_SIGNAL_H
#define CORVANE_PLATFORM_PIPE_SIGNAL_H

namespace platform {

// Runs work(context) on the calling thread with the broken-pipe signal held back: a write into a
// pipe without a reader fails with its error, and the signal it raised is taken before the
// thread's signals are as they were. A signal already waiting before is left waiting.
void without_pipe_signal(void (*work)(void*), void* context);

}  // namespace platform

#endif
