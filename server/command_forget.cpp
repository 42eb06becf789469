// forget: removes what the server holds of one user, for a player who asks to be forgotten.
#include <limits>

#include "cli.h"
#include "cli_support.h"
#include "query_text.h"

namespace server {
namespace {

// Turns the two positional words into a data directory and a user id, has the store drop that user
// and reports the outcome on out or err. The id is parsed before the directory is opened, so a
// malformed one never reaches the store. An id the store does not hold ends with the same exit
// code as a malformed one.
const CommandSpec kSpec{
    "forget",
    "usage: corvane-server forget DIR USER\n"
    "  Removes the user USER (the id the handshake gave it) from the data directory: its\n"
    "  client key, sessions, decisions and impression records. The figures keep what they\n"
    "  counted. The user's client can no longer upload; its next session is a first contact.\n",
    {},
    {},
    2};

}  // namespace

int forget_command(const std::vector<std::string>& words, std::ostream& out, std::ostream& err) {
    pack::CliArguments arguments;
    if (const auto done = read_command(kSpec, words, &arguments, out, err)) return *done;
    // The upper bound keeps the later cast to int32_t exact: 2147483647 passes, while 0 and
    // 2147483648 are refused here.
    const auto user = parse_decimal(arguments.positional[1], 1, std::numeric_limits<int32_t>::max());
    if (!user) {
        err << "corvane-server forget: USER is a user id from 1 to " << std::numeric_limits<int32_t>::max()
            << ", not '" << arguments.positional[1] << "'\n";
        return kExitUsage;
    }
    auto open = open_data_directory(kSpec, arguments, err);
    if (!open) return kExitDataDir;
    if (!open->store->forget_user(static_cast<int32_t>(*user))) {
        err << "corvane-server forget: " << open->directory.root.string() << " holds no user " << *user
            << "\n";
        return kExitUsage;
    }
    out << "forgot user " << *user << ": key, sessions, decisions and impression records removed\n";
    return kExitOk;
}

}  // namespace server
