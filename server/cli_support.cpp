#include "cli_support.h"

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

}  // namespace

std::optional<int> read_command(const CommandSpec& command, const std::vector<std::string>& words,
                                pack::CliArguments* arguments, std::ostream& out, std::ostream& err) {
    std::set<std::string> flags = command.flag_options;
    flags.insert("--help");
    std::set<std::string> values = command.value_options;
    values.insert("--store");
    std::string error;
    if (!pack::parse_arguments(words, values, flags, arguments, &error)) {
        err << "corvane-server " << command.name << ": " << error << "\n" << command.usage << kStoreUsage;
        return kExitUsage;
    }
    if (arguments->flags.count("--help") != 0) {
        out << command.usage << kStoreUsage;
        return kExitOk;
    }
    const auto store = arguments->options.find("--store");
    if (store != arguments->options.end() && !parse_store_location(store->second, &error)) {
        err << "corvane-server " << command.name << ": " << error << "\n" << command.usage << kStoreUsage;
        return kExitUsage;
    }
    if (arguments->positional.size() != command.positional) {
        err << "corvane-server " << command.name << ": expected " << command.positional << " argument"
            << (command.positional == 1 ? "" : "s") << ", got " << arguments->positional.size() << "\n"
            << command.usage;
        return kExitUsage;
    }
    return std::nullopt;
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

std::optional<OpenDirectory> open_data_directory(const CommandSpec& command, const pack::CliArguments& arguments,
                                                 std::ostream& err) {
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
    try {
        open.store = open_store(*location, open.directory);
    } catch (const std::exception& error) {
        err << "corvane-server " << command.name << ": " << error.what() << "\n";
        return std::nullopt;
    }
    return open;
}

std::optional<OpenDirectory> open_keyed_data_directory(const CommandSpec& command, const pack::CliArguments& arguments,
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
        err << "corvane-server " << command.name << ": " << name << " takes a decimal number from " << minimum << " to "
            << maximum << ", not '" << given->second << "'\n";
        return false;
    }
    *value = *number;
    return true;
}

}  // namespace server
