// The command line of one tool command: options with values, flags and positional arguments.
#ifndef CORVANE_TOOLS_PACK_CLI_ARGUMENTS_H
#define CORVANE_TOOLS_PACK_CLI_ARGUMENTS_H

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace pack {

struct CliArguments {
    std::map<std::string, std::string> options;  // "--name value"
    std::set<std::string> flags;                 // "--name"
    std::vector<std::string> positional;
};

// value_options take a value (not empty, not an option), flag_options none; any other word that
// begins with "-" and a letter is an error.
bool parse_arguments(const std::vector<std::string>& words, const std::set<std::string>& value_options,
                     const std::set<std::string>& flag_options, CliArguments* arguments,
                     std::string* error);

// Whether the positional arguments are the named ones: false with the first missing name ("DIR
// is missing"), the first word too many or the first empty one in error.
bool check_positional(const std::vector<std::string>& names, const std::vector<std::string>& given,
                      std::string* error);

// A whole decimal 32-bit number, or nothing.
std::optional<int32_t> parse_int32(const std::string& text);

}  // namespace pack

#endif
