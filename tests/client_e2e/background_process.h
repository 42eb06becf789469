// Programs that the end-to-end tests run beside themselves (the ad server, a game to be killed):
// started through the shell in the background with their output in a file, ended by signal.
// Native only, as the server is.
#ifndef CORVANE_TESTS_CLIENT_E2E_BACKGROUND_PROCESS_H
#define CORVANE_TESTS_CLIENT_E2E_BACKGROUND_PROCESS_H

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace client_e2e {

// One argument for the shell, quoted.
std::string shell_quoted(std::string_view argument);

class BackgroundProcess {
public:
    // Starts the program; its standard output goes to output, its standard error to errors.
    BackgroundProcess(const std::vector<std::string>& argv, const std::filesystem::path& output,
                      const std::filesystem::path& errors);
    // Ends the process (SIGTERM) if it still runs, and waits for it.
    ~BackgroundProcess();
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;

    bool running() const;
    // Sends the signal and waits until the process has gone.
    void end(int signal);
    // Sends the signal and returns at once.
    void signal(int signal) const;
    // Whether a line of the output file starts with prefix within the patience.
    bool wait_for_line(std::string_view prefix, std::chrono::seconds patience) const;

private:
    std::filesystem::path output_;
    long pid_ = 0;
};

// Runs the program to its end; its exit code (-1 when it could not run), output in output.
int run_to_end(const std::vector<std::string>& argv, const std::filesystem::path& output);

}  // namespace client_e2e

#endif
