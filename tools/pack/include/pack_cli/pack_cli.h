// corvane-pack: makes signing keys, builds, inspects and checks client script packages.
#ifndef CORVANE_TOOLS_PACK_PACK_CLI_H
#define CORVANE_TOOLS_PACK_PACK_CLI_H

#include <ostream>
#include <string>
#include <vector>

namespace pack {

// Exit codes: each kind of failure has its own, so scripts can tell them apart.
inline constexpr int kExitOk = 0;
inline constexpr int kExitUsage = 2;        // unknown command or option, missing or bad value
inline constexpr int kExitBadInput = 3;     // input file missing, unreadable or not what it must be
inline constexpr int kExitCheckFailed = 4;  // the package does not pass (verify) or decode (inspect)
inline constexpr int kExitBadKey = 5;       // key or salt unusable
inline constexpr int kExitCannotWrite = 6;  // an output file cannot be written or already exists

// Runs one command line (without the program name); results go to out, messages to err.
int pack_main(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

// The one line of a wrong usage of the command: what is wrong, and where its help is; kExitUsage.
int usage_error(const std::string& command, const std::string& error, std::ostream& err);

// The commands, each given the words after its name.
int keygen_command(const std::vector<std::string>& words, std::ostream& out, std::ostream& err);
int build_command(const std::vector<std::string>& words, std::ostream& out, std::ostream& err);
int inspect_command(const std::vector<std::string>& words, std::ostream& out, std::ostream& err);
int verify_command(const std::vector<std::string>& words, std::ostream& out, std::ostream& err);

}  // namespace pack

#endif
