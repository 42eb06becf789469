#include "pack_cli/pack_cli.h"

#include "corvane/version.h"

namespace pack {
namespace {

constexpr const char* kUsage =
    "usage:\n"
    "  corvane-pack keygen <out-prefix>\n"
    "      a 1024-bit key (e = 65537): <out-prefix>.pem, <out-prefix>-modulus.hex and\n"
    "      <out-prefix>-exponent.hex (the build's key settings)\n"
    "  corvane-pack build [--key <pem>] [--salt-hex <74 digits>] [--id N] [--timestamp T]\n"
    "                     [--expiration E] [--debug] [--luac <program>] <input.lua|input.luac> <out.sdb>\n"
    "      key and salt default to the build's development values; timestamp to now;\n"
    "      expiration to 0 (never); Lua source is compiled, a canonical chunk taken as it is\n"
    "  corvane-pack inspect [--modulus-hex <256 digits>] [--exponent-hex <256 digits>] <file>\n"
    "      opens the header (with the build's public key unless given) and prints its attributes\n"
    "  corvane-pack verify <file>\n"
    "      the library's own check with the build's key, salt and the current time\n"
    "  corvane-pack --version\n";

}  // namespace

int pack_main(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    if (arguments.empty() || arguments[0] == "--help" || arguments[0] == "help") {
        (arguments.empty() ? err : out) << kUsage;
        return arguments.empty() ? kExitUsage : kExitOk;
    }
    if (arguments[0] == "--version") {
        out << "corvane-pack " << CORVANE_VERSION << "\n";
        return kExitOk;
    }
    const std::vector<std::string> words(arguments.begin() + 1, arguments.end());
    const std::string& command = arguments[0];
    if (command == "keygen") {
        return keygen_command(words, out, err);
    }
    if (command == "build") {
        return build_command(words, out, err);
    }
    if (command == "inspect") {
        return inspect_command(words, out, err);
    }
    if (command == "verify") {
        return verify_command(words, out, err);
    }
    err << "corvane-pack: unknown command '" << command << "'\n" << kUsage;
    return kExitUsage;
}

}  // namespace pack
