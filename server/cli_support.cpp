#include "cli_support.h"

#include <sstream>
#include <system_error>

#include "catalog.h"
#include "cli.h"
#include "query_text.h"

namespace server {
namespace {

constexpr const char* kStoreUsage =
    "  --store URI: where the users, sessions and figures are kept: sqlite: (the default) for the\n"
    "  database file inside DIR, or postgresql://USER@HOST:PORT/DATABASE for a database that\n"
    "  several servers share; give every command of the directory the same one.\n";

// The command's arguments by the names its usage line gives them before its options: "DIR", "ID".
std::vector<std::string> positional_names(const CommandSpec& command) {
    const std::string usage = command.usage;
    std::istringstream line(usage.substr(0, usage.find('\n')));
    std::string word;
    line >> word >> word >> word;  // "usage:", "corvane-server", the command
    std::vector<std::string> names;
    while (names.size() < command.positional && line >> word && word[0] != '[' && word[0] != '-') {
        names.push_back(word);
    }
    names.resize(command.positional, "an argument");
    return names;
}

}  // namespace

std::optional<int> read_command(const CommandSpec& command, const std::vector<std::string>& words,
                                pack::CliArguments* arguments, std::ostream& out, std::ostream& err) {
    std::set<std::string> flags = command.flag_options;
    flags.insert("--help");
    std::set<std::string> values = command.value_options;
    values.insert("--store");
    std::string error;
    const auto refuse = [&] {
        usage_error(command, error, err);
        return kExitUsage;
    };
    if (!pack::parse_arguments(words, values, flags, arguments, &error)) return refuse();
    if (arguments->flags.count("--help") != 0) {
        out << command.usage << kStoreUsage;
        return kExitOk;
    }
    const auto store = arguments->options.find("--store");
    if (store != arguments->options.end() && !parse_store_location(store->second, &error)) return refuse();
    if (!pack::check_positional(positional_names(command), arguments->positional, &error)) return refuse();
    return std::nullopt;
}

void usage_error(const CommandSpec& command, const std::string& error, std::ostream& err) {
    err << "corvane-server " << command.name << ": " << error << " (see corvane-server " << command.name
        << " --help)\n";
}

std::optional<StoreLocation> store_option(const CommandSpec& command, const pack::CliArguments& arguments,
                                          std::ostream& err) {
    const auto given = arguments.options.find("--store");
    if (given == arguments.options.end()) return StoreLocation{};
    std::string error;
    auto location = parse_store_location(given->second, &error);
    if (!location) err << "corvane-server " << command.name << ": " << error << "\n";
    return location;
}

std::optional<OpenDirectory> open_data_directory(const CommandSpec& command,
                                                 const pack::CliArguments& arguments, std::ostream& err,
                                                 StoreUse use) {
    const std::string& root = arguments.positional[0];
    OpenDirectory open{DataDirectory{root}, nullptr, {}};
    const auto location = store_option(command, arguments, err);
    if (!location) return std::nullopt;
    std::error_code code;
    const bool made = location->kind == StoreLocation::Kind::Sqlite
                          ? std::filesystem::is_regular_file(open.directory.database(), code)
                          : std::filesystem::is_directory(open.directory.packages(), code);
    if (!made) {
        err << "corvane-server " << command.name << ": " << root << " is not a data directory ("
            << (location->kind == StoreLocation::Kind::Sqlite ? "no server.db" : "no packages folder")
            << "; make one with corvane-server init " << root << ")\n";
        return std::nullopt;
    }
    const std::string where = location->kind == StoreLocation::Kind::Sqlite
                                  ? "the store in " + root
                                  : std::string("the shared store");
    try {
        open.store = open_store(*location, open.directory, use);
    } catch (const StoreIsReadOnly&) {
        err << "corvane-server " << command.name << ": " << root << " is read-only ("
            << open.directory.database().string() << " cannot be written); only report works on it\n";
        return std::nullopt;
    } catch (const std::exception& error) {
        err << "corvane-server " << command.name << ": cannot open " << where << ": " << error.what()
            << "\n";
        return std::nullopt;
    }
    return open;
}

std::optional<OpenDirectory> open_keyed_data_directory(const CommandSpec& command,
                                                       const pack::CliArguments& arguments,
                                                       std::ostream& err) {
    auto open = open_data_directory(command, arguments, err);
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
        usage_error(command,
                    name + " takes a decimal number from " + std::to_string(minimum) + " to " +
                        std::to_string(maximum) + ", not '" + given->second + "'",
                    err);
        return false;
    }
    *value = *number;
    return true;
}

}  // namespace server
