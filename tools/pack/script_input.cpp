#include "script_input.h"

#include <random>

#include "pack/file_bytes.h"
#include "platform/process.h"
#include "script/chunk_codec.h"

namespace pack {
namespace {

constexpr uint8_t kChunkSignature = 0x1b;

std::filesystem::path scratch_path(const char* suffix) {
    std::random_device random;
    return std::filesystem::temp_directory_path() /
           ("corvane-pack-" + std::to_string(random()) + std::to_string(random()) + suffix);
}

// What the compiler said, on one line and without its own name in front of each message.
std::string compiler_messages(const std::filesystem::path& path, const std::filesystem::path& luac) {
    Bytes bytes;
    read_file(path, &bytes);
    const std::string text(bytes.begin(), bytes.end());
    const std::string program = luac.string() + ": ";
    std::string line;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string message = text.substr(start, end - start);
        if (message.rfind(program, 0) == 0) message.erase(0, program.size());
        if (!message.empty()) line += (line.empty() ? "" : "; ") + message;
        start = end + 1;
    }
    return line;
}

// The compiler's output chunk, in whatever size-field width the compiler has.
bool compile_source(const std::filesystem::path& input, const std::filesystem::path& luac, Bytes* chunk,
                    std::string* error) {
    if (luac.empty()) {
        *error = "Lua source needs a luac program (--luac); this build has none";
        return false;
    }
    const std::filesystem::path output = scratch_path(".luac");
    const std::filesystem::path messages = scratch_path(".txt");
    const int status =
        platform::run_process({luac.string(), "-o", output.string(), input.string()}, messages.string());
    const bool compiled = status == 0 && read_file(output, chunk);
    if (!compiled) {
        *error = status < 0 ? "cannot run " + luac.string()
                            : "the Lua source does not compile: " + compiler_messages(messages, luac);
    }
    std::error_code ignored;
    std::filesystem::remove(output, ignored);
    std::filesystem::remove(messages, ignored);
    return compiled;
}

// A chunk of either width in canonical form, its whole structure checked on the way.
bool canonical_chunk(const Bytes& chunk, Bytes* canonical, std::string* error) {
    const size_t width = chunk.size() > kChunkSizeWidthOffset ? chunk[kChunkSizeWidthOffset] : 0;
    if (width != kCanonicalSizeWidth && width != 8) {
        *error = "not a Lua 5.1 chunk with 4- or 8-byte size fields";
        return false;
    }
    std::vector<uint8_t> converted;
    ChunkStatus status = chunk_convert(chunk.data(), chunk.size(), width, kCanonicalSizeWidth, converted);
    // Widening a canonical chunk walks all of it, where a same-width conversion reads the header only.
    std::vector<uint8_t> widened;
    if (status == ChunkStatus::kOk) {
        status = chunk_convert(converted.data(), converted.size(), kCanonicalSizeWidth, 8, widened);
    }
    if (status != ChunkStatus::kOk) {
        *error = std::string("not a valid Lua 5.1 chunk: ") + chunk_status_reason(status);
        return false;
    }
    *canonical = std::move(converted);
    return true;
}

}  // namespace

bool script_chunk(const std::filesystem::path& input, const std::filesystem::path& luac, Bytes* chunk,
                  std::string* error) {
    Bytes bytes;
    if (!read_file(input, &bytes)) {
        *error = unreadable(input);
        return false;
    }
    if ((bytes.empty() || bytes[0] != kChunkSignature) && !compile_source(input, luac, &bytes, error)) {
        return false;
    }
    if (!canonical_chunk(bytes, chunk, error)) {
        *error += ": " + input.string();
        return false;
    }
    return true;
}

}  // namespace pack
