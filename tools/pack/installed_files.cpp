#include "pack_cli/installed_files.h"

#include <system_error>

#include "platform/process.h"

namespace pack {
namespace {

std::filesystem::path program_folder() {
    const std::string program = platform::program_path();
    if (program.empty()) return {};
    return std::filesystem::path(std::u8string(program.begin(), program.end())).parent_path();
}

std::filesystem::path existing_or(const std::filesystem::path& candidate,
                                  const std::filesystem::path& built) {
    std::error_code ignored;
    if (!candidate.empty() && std::filesystem::is_regular_file(candidate, ignored)) return candidate;
    return built;
}

}  // namespace

std::filesystem::path installed_data_file(const std::filesystem::path& relative,
                                          const std::filesystem::path& built) {
    const std::filesystem::path folder = program_folder();
    if (folder.empty()) return built;
    return existing_or((folder / CORVANE_BIN_TO_DATA / relative).lexically_normal(), built);
}

std::filesystem::path default_signing_key() {
    return installed_data_file("keys/development-rsa.pem", CORVANE_PACK_DEFAULT_KEY);
}

std::filesystem::path default_luac() {
    const std::filesystem::path built = CORVANE_PACK_LUAC;
    const std::filesystem::path folder = program_folder();
    if (folder.empty() || built.empty()) return built;
    return existing_or(folder / built.filename(), built);
}

}  // namespace pack
