// corvane-server: makes data directories, changes what they offer, serves them and reports.
#ifndef CORVANE_SERVER_CLI_H
#define CORVANE_SERVER_CLI_H

#include <ostream>
#include <string>
#include <vector>

namespace server {

inline constexpr int kExitOk = 0;
inline constexpr int kExitUsage = 2;     // unknown command or option, missing or bad value
inline constexpr int kExitBadInput = 3;  // a file or entry that is not what it must be
inline constexpr int kExitDataDir = 4;   // the data directory is missing, unusable or already there
inline constexpr int kExitCannotServe =
    5;  // the address cannot be listened on, or another server serves DIR

// Runs one command line (without the program name); results go to out, messages to err.
int server_main(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

int init_command(const std::vector<std::string>& words, std::ostream& out, std::ostream& err);
int serve_command(const std::vector<std::string>& words, std::ostream& out, std::ostream& err);
int apply_command(const std::vector<std::string>& words, std::ostream& out, std::ostream& err);
int app_command(const std::vector<std::string>& words, std::ostream& out, std::ostream& err);
int content_command(const std::vector<std::string>& words, std::ostream& out, std::ostream& err);
int campaign_command(const std::vector<std::string>& words, std::ostream& out, std::ostream& err);
int publish_command(const std::vector<std::string>& words, std::ostream& out, std::ostream& err);
int report_command(const std::vector<std::string>& words, std::ostream& out, std::ostream& err);
int forget_command(const std::vector<std::string>& words, std::ostream& out, std::ostream& err);

}  // namespace server

#endif
