#include "script_input.h"

#include <algorithm>
#include <cstdlib>
#include <random>

#include "file_bytes.h"

namespace pack {
namespace {

// What every package's chunk begins with: Lua 5.1, little-endian, 4-byte int and size_t,
// 4-byte instructions, 8-byte floating-point numbers.
constexpr uint8_t kCanonicalHeader[] = {0x1b, 0x4c, 0x75, 0x61, 0x51, 0x00, 0x01, 0x04, 0x04, 0x04, 0x08, 0x00};
constexpr uint8_t kChunkSignature = 0x1b;

bool is_canonical(const Bytes& chunk) {
    return chunk.size() >= sizeof kCanonicalHeader &&
           std::equal(std::begin(kCanonicalHeader), std::end(kCanonicalHeader), chunk.begin());
}

// A word the POSIX shell takes literally.
std::string shell_quoted(const std::string& word) {
    std::string quoted = "'";
    for (const char c : word) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

bool compile_source(const std::filesystem::path& input, const std::filesystem::path& luac, Bytes* chunk,
                    std::string* error) {
    if (luac.empty()) {
        *error = "Lua source needs a luac program (--luac); this build has none";
        return false;
    }
    std::random_device random;
    const std::filesystem::path output =
        std::filesystem::temp_directory_path() / ("corvane-pack-" + std::to_string(random()) + ".luac");
    const std::string command =
        shell_quoted(luac.string()) + " -o " + shell_quoted(output.string()) + " " + shell_quoted(input.string());
    const bool compiled = std::system(command.c_str()) == 0 && read_file(output, chunk);
    std::error_code ignored;
    std::filesystem::remove(output, ignored);
    if (!compiled) {
        *error = "the Lua source does not compile (see luac's message above)";
        return false;
    }
    return true;
}

}  // namespace

bool script_chunk(const std::filesystem::path& input, const std::filesystem::path& luac, Bytes* chunk,
                  std::string* error) {
    Bytes bytes;
    if (!read_file(input, &bytes)) {
        *error = "cannot read " + input.string();
        return false;
    }
    if ((bytes.empty() || bytes[0] != kChunkSignature) && !compile_source(input, luac, &bytes, error)) {
        return false;
    }
    if (!is_canonical(bytes)) {
        *error = "not a canonical Lua 5.1 chunk (4-byte sizes, 8-byte numbers): " + input.string();
        return false;
    }
    *chunk = std::move(bytes);
    return true;
}

}  // namespace pack
