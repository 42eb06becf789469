// What the commands share: reading their words, opening a data directory, naming failures.
#ifndef CORVANE_SERVER_CLI_SUPPORT_H
#define CORVANE_SERVER_CLI_SUPPORT_H

#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "data_directory.h"
#include "pack/signing_key.h"
#include "pack_cli/cli_arguments.h"
#include "store.h"
#include "store_location.h"

namespace server {

struct CommandSpec {
    const char* name;   // "serve"
    const char* usage;  // the help text, from its "usage:" line on
    std::set<std::string> value_options;
    std::set<std::string> flag_options;
    size_t positional;  // how many words besides the options, named by the usage line before them
};

// Parses the words; prints the help and returns kExitOk for --help, or an error and kExitUsage.
// Nothing when the command should go on. Every command takes --store URI besides its own options.
std::optional<int> read_command(const CommandSpec& command, const std::vector<std::string>& words,
                                pack::CliArguments* arguments, std::ostream& out, std::ostream& err);

// The one line of a wrong usage: the command, what is wrong, where the help is.
void usage_error(const CommandSpec& command, const std::string& error, std::ostream& err);

// The store the command's --store names (SQLite inside the directory without it); nothing (and a
// message) when it names none.
std::optional<StoreLocation> store_option(const CommandSpec& command, const pack::CliArguments& arguments,
                                          std::ostream& err);

// The data directory of the first word, made by init, with the store of --store open (and its
// signing key read, for the commands that sign or check); nothing (and a message) otherwise. A
// command that only reads gives StoreUse::ReadOnly, so that read-only media do not stop it.
struct OpenDirectory {
    DataDirectory directory;
    std::unique_ptr<Store> store;
    pack::SigningKey key;
};
std::optional<OpenDirectory> open_data_directory(const CommandSpec& command,
                                                 const pack::CliArguments& arguments, std::ostream& err,
                                                 StoreUse use = StoreUse::Change);
std::optional<OpenDirectory> open_keyed_data_directory(const CommandSpec& command,
                                                       const pack::CliArguments& arguments,
                                                       std::ostream& err);

// A number option within its range, or the default; false with a message when it is malformed.
bool number_option(const CommandSpec& command, const pack::CliArguments& arguments, const std::string& name,
                   int64_t minimum, int64_t maximum, int64_t* value, std::ostream& err);

}  // namespace server

#endif
