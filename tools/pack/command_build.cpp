#include <algorithm>
#include <filesystem>
#include <string>

#include "corvane/build_settings.h"
#include "pack/file_bytes.h"
#include "pack/package_builder.h"
#include "pack_cli/cli_arguments.h"
#include "pack_cli/installed_files.h"
#include "pack_cli/pack_cli.h"
#include "platform/clock.h"
#include "script_input.h"

namespace pack {
namespace {

constexpr uint8_t kBuildModulus[] = {CORVANE_RSA_MODULUS_BYTES};

bool printable_ascii(const Bytes& bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b >= 0x20 && b < 0x7f; });
}

struct BuildRequest {
    PackageFields fields;
    std::filesystem::path key_file = default_signing_key();
    std::filesystem::path luac = default_luac();
    Salt salt = {CORVANE_CHECKSUM_SALT_BYTES};
    std::filesystem::path input;
    std::filesystem::path output;
};

// Fills the request from the command line; false with a message for the user otherwise.
bool read_request(const CliArguments& arguments, BuildRequest* request, std::string* error) {
    request->fields.is_debug = arguments.flags.count("--debug") != 0 ? 1 : 0;
    request->fields.timestamp = static_cast<int32_t>(platform::calendar_seconds());
    const std::pair<const char*, int32_t*> numbers[] = {{"--id", &request->fields.id},
                                                        {"--timestamp", &request->fields.timestamp},
                                                        {"--expiration", &request->fields.expiration}};
    for (const auto& [name, field] : numbers) {
        const auto given = arguments.options.find(name);
        if (given == arguments.options.end()) {
            continue;
        }
        // The library reads a negative expiration as long past; the server, a negative
        // timestamp as no timestamp at all.
        const std::optional<int32_t> value = parse_int32(given->second);
        if (!value || *value < 0) {
            *error = std::string(name) + " takes a decimal number from 0 to 2147483647, not '" +
                     given->second + "'";
            return false;
        }
        *field = *value;
    }
    if (const auto salt = arguments.options.find("--salt-hex"); salt != arguments.options.end()) {
        Bytes bytes;
        if (!parse_hex(salt->second, kChecksumSaltSize, &bytes)) {
            *error = "--salt-hex takes 74 hexadecimal digits, not '" + salt->second + "'";
            return false;
        }
        if (!printable_ascii(bytes)) {
            *error = "--salt-hex: the salt's bytes must be printable ASCII (hexadecimal 20 to 7e)";
            return false;
        }
        std::copy(bytes.begin(), bytes.end(), request->salt.begin());
    }
    if (const auto key = arguments.options.find("--key"); key != arguments.options.end()) {
        request->key_file = key->second;
    }
    if (const auto luac = arguments.options.find("--luac"); luac != arguments.options.end()) {
        request->luac = luac->second;
    }
    if (!check_positional({"the input file", "the output file"}, arguments.positional, error)) {
        return false;
    }
    request->input = arguments.positional[0];
    request->output = arguments.positional[1];
    // "build script.lua script.lua" would write the package over the source it was made from.
    std::error_code code;
    if (std::filesystem::equivalent(request->input, request->output, code)) {
        *error = "the output file " + request->output.string() + " is the input file";
        return false;
    }
    return true;
}

}  // namespace

int build_command(const std::vector<std::string>& words, std::ostream& out, std::ostream& err) {
    CliArguments arguments;
    BuildRequest request;
    std::string error;
    if (!parse_arguments(words, {"--key", "--salt-hex", "--id", "--timestamp", "--expiration", "--luac"},
                         {"--debug"}, &arguments, &error) ||
        !read_request(arguments, &request, &error)) {
        return usage_error("build", error, err);
    }
    Bytes pem;
    SigningKey key;
    if (request.key_file.empty()) {
        err << "corvane-pack build: this build has no default key; give --key\n";
        return kExitBadKey;
    }
    if (!read_file(request.key_file, &pem) ||
        !read_signing_key_pem(std::string(pem.begin(), pem.end()), &key, &error)) {
        err << "corvane-pack build: unusable key " << request.key_file.string() << ": "
            << (error.empty() ? why_unreadable(request.key_file) : error) << "\n";
        return kExitBadKey;
    }
    if (!std::equal(key.modulus.begin(), key.modulus.end(), std::begin(kBuildModulus),
                    std::end(kBuildModulus))) {
        err << "corvane-pack build: note: the key is not the one this build's library trusts\n";
    }
    Bytes chunk;
    if (!script_chunk(request.input, request.luac, &chunk, &error)) {
        err << "corvane-pack build: " << error << "\n";
        return kExitBadInput;
    }
    Bytes package;
    if (!build_package(chunk, request.fields, key, request.salt, random_rc4_key(), &package, &error)) {
        err << "corvane-pack build: " << error << "\n";
        return kExitBadInput;
    }
    if (!write_file(request.output, package)) {
        err << "corvane-pack build: cannot write " << request.output.string() << "\n";
        return kExitCannotWrite;
    }
    out << "wrote " << request.output.string() << ": id=" << request.fields.id
        << " timestamp=" << request.fields.timestamp << " expiration=" << request.fields.expiration
        << " is_debug=" << request.fields.is_debug << " content_length=" << chunk.size() << "\n";
    return kExitOk;
}

}  // namespace pack
