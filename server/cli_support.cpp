#include "cli_support.h"

#include <system_error>

#include "catalog.h"
#include "cli.h"
#include "query_text.h"

namespace server {

std::optional<int> read_command(const CommandSpec& command, const std::vector<std::string>& words,
                                pack::CliArguments* arguments, std::ostream& out, std::ostream& err) {
    std::set<std::string> flags = command.flag_options;
    flags.insert("--help");
    std::string error;
    if (!pack::parse_arguments(words, command.value_options, flags, arguments, &error)) {
        err << "corvane-server " << command.name << ": " << error << "\n" << command.usage;
        return kExitUsage;
    }
    if (arguments->flags.count("--help") != 0) {
        out << command.usage;
        return kExitOk;
    }
    if (arguments->positional.size() != command.positional) {
        err << "corvane-server " << command.name << ": expected " << command.positional << " argument"
            << (command.positional == 1 ? "" : "s") << ", got " << arguments->positional.size() << "\n"
            << command.usage;
        return kExitUsage;
    }
    return std::nullopt;
}

std::optional<OpenDirectory> open_data_directory(const CommandSpec& command, const std::string& root, std::ostream& err) {
    OpenDirectory open{DataDirectory{root}, nullptr, {}};
    std::error_code code;
    if (!std::filesystem::is_regular_file(open.directory.database(), code)) {
        err << "corvane-server " << command.name << ": " << root
            << " is not a data directory (no server.db; make one with corvane-server init " << root << ")\n";
        return std::nullopt;
    }
    try {
        open.store = std::make_unique<SqliteStore>(open.directory.database());
    } catch (const std::exception& error) {
        err << "corvane-server " << command.name << ": " << error.what() << "\n";
        return std::nullopt;
    }
    return open;
}

std::optional<OpenDirectory> open_keyed_data_directory(const CommandSpec& command, const std::string& root,
                                                       std::ostream& err) {
    auto open = open_data_directory(command, root, err);
    std::string error;
    if (open && !read_server_key(open->directory, &open->key, &error)) {
        err << "corvane-server " << command.name << ": " << error << "\n";
        return std::nullopt;
    }
    return open;
}

bool number_option(const CommandSpec& command, const pack::CliArguments& arguments, const std::string& name,
                   int64_t minimum, int64_t maximum, int64_t* value, std::ostream& err) {
    const auto given = arguments.options.find(name);
    if (given == arguments.options.end()) return true;
    const auto number = parse_decimal(given->second, minimum, maximum);
    if (!number) {
        err << "corvane-server " << command.name << ": " << name << " takes a decimal number from " << minimum << " to "
            << maximum << ", not '" << given->second << "'\n";
        return false;
    }
    *value = *number;
    return true;
}

}  // namespace server
