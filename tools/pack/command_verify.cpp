#include <cstring>
#include <filesystem>
#include <string>

#include "corvane/build_settings.h"
#include "crypto/rsa.h"
#include "pack/file_bytes.h"
#include "pack/header_decoder.h"
#include "pack_cli/cli_arguments.h"
#include "pack_cli/pack_cli.h"
#include "package/package_header.h"
#include "package/script_package.h"
#include "platform/clock.h"

namespace pack {
namespace {

// Which of the library's checks refused the package: each result code stands for several, and
// the file tells them apart.
std::string refusal_reason(const std::filesystem::path& file, int32_t result) {
    if (result == ORV_ERR_CHECKSUM) return "the checksum of the payload differs";
    if (result != ORV_ERR_FILE && result != ORV_ERR_PACKAGE) return "unexpected result";
    Bytes bytes;
    if (!read_file(file, &bytes)) return unreadable(file);
    DecodedHeader header;
    std::string error;
    if (!decode_header(bytes, {CORVANE_RSA_MODULUS_BYTES}, {CORVANE_RSA_EXPONENT_BYTES}, &header, &error)) {
        return error;
    }
    if (header.refused_blocks != 0) {
        return "the header does not open with the build's key (" + std::to_string(header.refused_blocks) +
               " blocks not below its modulus)";
    }
    if (!header.text_terminated)
        return "the header does not open with the build's key (its text has no end)";
    constexpr const char* kNoTag =
        "the header text is not a complete package tag (with a checksum and an rc4key)";
    HeaderFields fields;
    std::string text = header.text;
    if (!read_header_fields(text.data(), static_cast<int32_t>(text.size() + 1), &fields)) return kNoTag;
    const int64_t now = platform::calendar_seconds();
    if (result == ORV_ERR_FILE && fields.expiration != 0 && fields.expiration < now) {
        return "the package expired at " + std::to_string(fields.expiration) + " (now " +
               std::to_string(now) + ")";
    }
    return result == ORV_ERR_FILE ? "its payload of " + std::to_string(fields.content_length) +
                                        " bytes could not be held in memory"
                                  : kNoTag;
}

// A session whose cache directory holds the file, as the library's check expects it.
bool session_for(const std::filesystem::path& file, ORVSESSION* session, ORVINTERNAL* internal) {
    const std::u16string directory = std::filesystem::absolute(file).parent_path().u16string();
    const std::string name = file.filename().string();
    if (directory.size() >= std::size(session->cache_dir) ||
        name.size() >= sizeof internal->script_filename) {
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
    if (!parse_arguments(words, {}, {}, &arguments, &error) ||
        !check_positional({"the package file"}, arguments.positional, &error)) {
        return usage_error("verify", error, err);
    }
    const std::filesystem::path file = arguments.positional[0];
    std::error_code status;
    if (!std::filesystem::is_regular_file(file, status)) {
        err << "corvane-pack verify: " << unreadable(file) << "\n";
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
        err << "corvane-pack verify: refused with " << result << ": " << refusal_reason(file, result)
            << "\n";
        return kExitCheckFailed;
    }
    out << "ok: id=" << info.id << " timestamp=" << info.timestamp << " expiration=" << info.expiration
        << " is_debug=" << info.is_debug << " content_length=" << info.content_length << "\n";
    return kExitOk;
}

}  // namespace pack
