// Child programs through posix_spawn, so that nothing of this process runs between fork and exec.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "monotonic_deadline_posix.h"
#include "platform/process.h"

extern char** environ;

namespace platform {

namespace {

constexpr uint32_t kEndPollMs = 10;

// The child's wait status once it has ended; false when it is still running after timeout_ms.
bool passed(const timespec& deadline) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec > deadline.tv_sec ||
           (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec);
}

bool wait_for_end(pid_t child, uint32_t timeout_ms, int* wait_status) {
    const timespec deadline = monotonic_deadline_after(timeout_ms);
    for (;;) {
        const pid_t ended = waitpid(child, wait_status, timeout_ms == kInfinite ? 0 : WNOHANG);
        if (ended == child) return true;
        if (ended < 0 && errno != EINTR) {
            *wait_status = -1;
            return true;
        }
        if (ended == 0) {
            if (passed(deadline)) return false;
            sleep_ms(kEndPollMs);
        }
    }
}

}  // namespace

int run_process(const std::vector<std::string>& argv, const std::string& output_path, uint32_t timeout_ms) {
    if (argv.empty()) {
        return -1;
    }
    std::vector<char*> arguments;
    for (const std::string& argument : argv) {
        arguments.push_back(const_cast<char*>(argument.c_str()));
    }
    arguments.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        return -1;
    }
    pid_t child = 0;
    int status = posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output_path.c_str(),
                                                  O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (status == 0) {
        status = posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    }
    if (status == 0) {
        status = posix_spawn(&child, arguments[0], &actions, nullptr, arguments.data(), environ);
    }
    posix_spawn_file_actions_destroy(&actions);
    if (status != 0) {
        return -1;
    }

    int wait_status = 0;
    if (!wait_for_end(child, timeout_ms, &wait_status)) {
        kill(child, SIGKILL);
        wait_for_end(child, kInfinite, &wait_status);
        return kProcessTimedOut;
    }
    return wait_status != -1 && WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
}

std::string program_path() {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
    // A path that fills the buffer may have been cut.
    if (length <= 0 || static_cast<size_t>(length) >= sizeof path) return {};
    return std::string(path, static_cast<size_t>(length));
}

}  // namespace platform
