#include "cli.h"

#include <map>

#include "server_version.h"

namespace server {
namespace {

using Command = int (*)(const std::vector<std::string>&, std::ostream&, std::ostream&);

const std::map<std::string, Command> kCommands = {
    {"init", init_command},       {"serve", serve_command},     {"apply", apply_command},
    {"app", app_command},         {"content", content_command}, {"campaign", campaign_command},
    {"publish", publish_command}, {"report", report_command},   {"forget", forget_command}};

constexpr const char* kUsage =
    "usage: corvane-server COMMAND ... (corvane-server COMMAND --help for each)\n"
    "  init DIR                 make a data directory with the development application 317\n"
    "  serve DIR                serve it (default 127.0.0.1:4077)\n"
    "  apply DIR FILE.json      add applications, contents and campaigns from a declarative file\n"
    "  app DIR ID               add or change an application (--enable, --disable)\n"
    "  content DIR FILE         add a creative\n"
    "  campaign DIR ...         add a campaign\n"
    "  publish DIR FILE.sdb     install a client script package\n"
    "  report DIR               print the figures\n"
    "  forget DIR USER          remove a user's key, sessions and records (figures kept)\n"
    "  --version                print the version\n";

}  // namespace

int server_main(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    if (arguments.empty()) {
        err << "corvane-server: no command given (see corvane-server --help)\n";
        return kExitUsage;
    }
    const std::string& first = arguments.front();
    const bool help = first == "--help" || first == "help";
    if (help && arguments.size() == 2) {
        const auto command = kCommands.find(arguments[1]);
        if (command != kCommands.end()) return command->second({"--help"}, out, err);
        err << "corvane-server: unknown command '" << arguments[1] << "' (see corvane-server --help)\n";
        return kExitUsage;
    }
    if ((help || first == "--version") && arguments.size() > 1) {
        err << "corvane-server: unexpected argument '" << arguments[help ? 2 : 1] << "' after " << first
            << " (see corvane-server --help)\n";
        return kExitUsage;
    }
    if (help) {
        out << kUsage;
        return kExitOk;
    }
    if (first == "--version") {
        out << "corvane-server " << kServerVersion << "\n";
        return kExitOk;
    }
    const auto command = kCommands.find(first);
    if (command == kCommands.end()) {
        err << "corvane-server: unknown command '" << first << "' (see corvane-server --help)\n";
        return kExitUsage;
    }
    try {
        return command->second(std::vector<std::string>(arguments.begin() + 1, arguments.end()), out, err);
    } catch (const std::exception& error) {
        // What the store or the file system refused halfway through a command.
        err << "corvane-server " << first << ": could not finish: " << error.what() << "\n";
        return kExitDataDir;
    }
}

}  // namespace server
