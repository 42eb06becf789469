#include <cstring>
#include <filesystem>
#include <string>

#include "crypto/rsa.h"
#include "pack_cli/cli_arguments.h"
#include "pack_cli/pack_cli.h"
#include "package/script_package.h"

namespace pack {
namespace {

const char* result_meaning(int32_t result) {
    switch (result) {
    case ORV_ERR_FILE:
        return "unreadable, expired, or a header length that does not fit the file";
    case ORV_ERR_PACKAGE:
        return "the header does not open with the build's key or does not decode to a complete tag";
    case ORV_ERR_CHECKSUM:
        return "the checksum of the payload differs";
    default:
        return "unexpected result";
    }
}

// A session whose cache directory holds the file, as the library's check expects it.
bool session_for(const std::filesystem::path& file, ORVSESSION* session, ORVINTERNAL* internal) {
    const std::u16string directory = std::filesystem::absolute(file).parent_path().u16string();
    const std::string name = file.filename().string();
    if (directory.size() >= std::size(session->cache_dir) || name.size() >= sizeof internal->script_filename) {
        return false;
    }
    std::copy(directory.begin(), directory.end(), session->cache_dir);
    std::memcpy(internal->script_filename, name.c_str(), name.size() + 1);
    session->internal = internal;
    return true;
}

}  // namespace

int verify_command(const std::vector<std::string>& words, std::ostream& out, std::ostream& err) {
    CliArguments arguments;
    std::string error;
    if (!parse_arguments(words, {}, {}, &arguments, &error) || arguments.positional.size() != 1) {
        err << "corvane-pack verify: " << (error.empty() ? "give one package file" : error) << "\n";
        return kExitUsage;
    }
    const std::filesystem::path file = arguments.positional[0];
    std::error_code status;
    if (!std::filesystem::is_regular_file(file, status)) {
        err << "corvane-pack verify: no such file " << file.string() << "\n";
        return kExitBadInput;
    }
    ORVSESSION session{};
    ORVINTERNAL internal{};
    if (!session_for(file, &session, &internal)) {
        err << "corvane-pack verify: the path is too long for a cache directory and package name\n";
        return kExitBadInput;
    }
    if (!rsa_load_key()) {
        err << "corvane-pack verify: cannot load the build's key\n";
        return 1;
    }
    ScriptPackageInfo info{};
    const int32_t result = script_verify(&session, &info);
    script_release(&session, &info);
    if (result != ORV_OK) {
        err << "corvane-pack verify: refused with " << result << ": " << result_meaning(result) << "\n";
        return kExitCheckFailed;
    }
    out << "ok: id=" << info.id << " timestamp=" << info.timestamp << " expiration=" << info.expiration
        << " is_debug=" << info.is_debug << " content_length=" << info.content_length << "\n";
    return kExitOk;
}

}  // namespace pack
