// publish: installs a package as an application's client script.
#include <limits>

#include "catalog.h"
#include "cli.h"
#include "cli_support.h"

namespace server {
namespace {

const CommandSpec kSpec{
    "publish",
    "usage: corvane-server publish DIR FILE.sdb [--script N]\n"
    "  Installs the package (built with corvane-pack, signed with the server's key) as script N\n"
    "  (default 1), which the applications naming that script download. Clients fetch it again\n"
    "  only when its timestamp is later than that of the package they hold.\n",
    {"--script"},
    {},
    2};

}  // namespace

int publish_command(const std::vector<std::string>& words, std::ostream& out, std::ostream& err) {
    pack::CliArguments arguments;
    if (const auto done = read_command(kSpec, words, &arguments, out, err)) return *done;
    int64_t script = 1;
    if (!number_option(kSpec, arguments, "--script", kFirstId, std::numeric_limits<int32_t>::max(), &script,
                       err)) {
        return kExitUsage;
    }
    auto open = open_keyed_data_directory(kSpec, arguments, err);
    if (!open) return kExitDataDir;
    std::string error;
    if (!publish_package(open->directory, *open->store, open->key, arguments.positional[1],
                         static_cast<int32_t>(script), &error)) {
        err << "corvane-server publish: " << error << "\n";
        return kExitBadInput;
    }
    out << "published " << arguments.positional[1] << " as script " << script << "\n";
    return kExitOk;
}

}  // namespace server
