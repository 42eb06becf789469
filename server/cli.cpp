#include "cli.h"

#include <map>

#include "server_version.h"

namespace server {
namespace {

using Command = int (*)(const std::vector<std::string>&, std::ostream&, std::ostream&);

const std::map<std::string, Command> kCommands = {
    {"init", init_command},         {"serve", serve_command},   {"apply", apply_command},
    {"app", app_command},           {"content", content_command}, {"campaign", campaign_command},
    {"publish", publish_command},   {"report", report_command},   {"forget", forget_command}};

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
        err << kUsage;
        return kExitUsage;
    }
    const std::string& first = arguments.front();
    if (first == "--help" || first == "help") {
        out << kUsage;
        return kExitOk;
    }
    if (first == "--version") {
        out << "corvane-server " << kServerVersion << "\n";
        return kExitOk;
    }
    const auto command = kCommands.find(first);
    if (command == kCommands.end()) {
        err << "corvane-server: unknown command '" << first << "'\n" << kUsage;
        return kExitUsage;
    }
    return command->second(std::vector<std::string>(arguments.begin() + 1, arguments.end()), out, err);
}

}  // namespace server
