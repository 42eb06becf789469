// Child programs through posix_spawn, so that nothing of this process runs between fork and exec.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/process.h"

extern char** environ;

namespace platform {

int run_process(const std::vector<std::string>& argv, const std::string& output_path) {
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
    while (waitpid(child, &wait_status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
}

}  // namespace platform
