#include "client_e2e/background_process.h"

#include <signal.h>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "platform/process.h"

namespace client_e2e {

namespace {

constexpr std::chrono::milliseconds kPoll{20};
constexpr std::chrono::seconds kEndPatience{20};

std::string command_line(const std::vector<std::string>& argv) {
    std::string line;
    for (const std::string& argument : argv) line += shell_quoted(argument) + " ";
    return line;
}

}  // namespace

std::string shell_quoted(std::string_view argument) {
    std::string text = "'";
    for (const char c : argument) text += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return text + "'";
}

BackgroundProcess::BackgroundProcess(const std::vector<std::string>& argv,
                                     const std::filesystem::path& output,
                                     const std::filesystem::path& errors)
    : output_(output) {
    const std::filesystem::path pid_file = output.string() + ".pid";
    const std::string command = command_line(argv) + "> " + shell_quoted(output.string()) + " 2> " +
                                shell_quoted(errors.string()) + " < /dev/null & echo $! > " +
                                shell_quoted(pid_file.string());
    if (std::system(command.c_str()) != 0) throw std::runtime_error("cannot start " + argv[0]);
    std::ifstream(pid_file) >> pid_;
    if (pid_ <= 0) throw std::runtime_error("no process id for " + argv[0]);
}

BackgroundProcess::~BackgroundProcess() {
    if (running()) end(SIGTERM);
}

bool BackgroundProcess::running() const {
    // A child of the shell that started it, so no zombie of ours: kill 0 fails once it has gone.
    return pid_ > 0 && ::kill(static_cast<pid_t>(pid_), 0) == 0;
}

void BackgroundProcess::end(int signal) {
    ::kill(static_cast<pid_t>(pid_), signal);
    const auto give_up = std::chrono::steady_clock::now() + kEndPatience;
    while (running() && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(kPoll);
}

void BackgroundProcess::signal(int signal) const { ::kill(static_cast<pid_t>(pid_), signal); }

bool BackgroundProcess::wait_for_line(std::string_view prefix, std::chrono::seconds patience) const {
    const auto give_up = std::chrono::steady_clock::now() + patience;
    do {
        std::ifstream in(output_);
        std::string line;
        while (std::getline(in, line)) {
            if (line.compare(0, prefix.size(), prefix) == 0) return true;
        }
        std::this_thread::sleep_for(kPoll);
    } while (std::chrono::steady_clock::now() < give_up);
    return false;
}

int run_to_end(const std::vector<std::string>& argv, const std::filesystem::path& output) {
    return platform::run_process(argv, output.string());
}

}  // namespace client_e2e
