#include "pack_cli/pack_cli.h"

#include <algorithm>

#include "corvane/version.h"

namespace pack {
namespace {

using Command = int (*)(const std::vector<std::string>&, std::ostream&, std::ostream&);

struct CommandEntry {
    const char* name;
    Command run;
    const char* usage;  // its part of the help, from its usage line on
};

const CommandEntry kCommands[] = {
    {"keygen", keygen_command,
     "  corvane-pack keygen <out-prefix>\n"
     "      a 1024-bit key (e = 65537): <out-prefix>.pem, <out-prefix>-modulus.hex and\n"
     "      <out-prefix>-exponent.hex (the build's key settings)\n"},
    {"build", build_command,
     "  corvane-pack build [--key <pem>] [--salt-hex <74 digits>] [--id N] [--timestamp T]\n"
     "                     [--expiration E] [--debug] [--luac <program>] <input.lua|input.luac> <out.sdb>\n"
     "      key and salt default to the build's development values; timestamp to now;\n"
     "      expiration to 0 (never); id, timestamp and expiration from 0 to 2147483647;\n"
     "      Lua source is compiled, a canonical chunk taken as it is\n"},
    {"inspect", inspect_command,
     "  corvane-pack inspect [--modulus-hex <256 digits>] [--exponent-hex <256 digits>] <file>\n"
     "      opens the header (with the build's public key unless given) and prints its attributes\n"},
    {"verify", verify_command,
     "  corvane-pack verify <file>\n"
     "      the library's own check with the build's key, salt and the current time\n"},
};

void print_usage(std::ostream& out) {
    out << "usage:\n";
    for (const CommandEntry& command : kCommands) out << command.usage;
    out << "  corvane-pack --version\n"
        << "  corvane-pack COMMAND --help: that command's part of this\n";
}

}  // namespace

int usage_error(const std::string& command, const std::string& error, std::ostream& err) {
    err << "corvane-pack " << command << ": " << error << " (see corvane-pack " << command << " --help)\n";
    return kExitUsage;
}

int pack_main(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    if (arguments.empty()) {
        err << "corvane-pack: no command given (see corvane-pack --help)\n";
        return kExitUsage;
    }
    if ((arguments[0] == "--help" || arguments[0] == "help" || arguments[0] == "--version") &&
        arguments.size() > 1) {
        err << "corvane-pack: unexpected argument '" << arguments[1] << "' after " << arguments[0]
            << " (see corvane-pack --help)\n";
        return kExitUsage;
    }
    if (arguments[0] == "--help" || arguments[0] == "help") {
        print_usage(out);
        return kExitOk;
    }
    if (arguments[0] == "--version") {
        out << "corvane-pack " << CORVANE_VERSION << "\n";
        return kExitOk;
    }
    const std::vector<std::string> words(arguments.begin() + 1, arguments.end());
    for (const CommandEntry& command : kCommands) {
        if (arguments[0] != command.name) continue;
        if (std::find(words.begin(), words.end(), "--help") != words.end()) {
            out << "usage:\n" << command.usage;
            return kExitOk;
        }
        return command.run(words, out, err);
    }
    err << "corvane-pack: unknown command '" << arguments[0] << "' (see corvane-pack --help)\n";
    return kExitUsage;
}

}  // namespace pack
