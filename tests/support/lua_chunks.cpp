#include "support/lua_chunks.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>

#include "platform/process.h"
#include "script/chunk_codec.h"

namespace test_support {

namespace {

namespace fs = std::filesystem;

// A fresh directory for one compilation, removed with its files.
class CompileDirectory {
public:
    CompileDirectory() {
        std::random_device random;
        path_ = fs::temp_directory_path() /
                ("corvane-luac-" + std::to_string(random()) + std::to_string(random()));
        fs::create_directory(path_);
    }
    ~CompileDirectory() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    CompileDirectory(const CompileDirectory&) = delete;
    CompileDirectory& operator=(const CompileDirectory&) = delete;

    fs::path file(const char* name) const { return path_ / name; }

private:
    fs::path path_;
};

std::string utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& path, std::string_view content) {
    std::ofstream out(path, std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + utf8(path));
    }
}

void append_le32(std::vector<uint8_t>& bytes, size_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        bytes.push_back(static_cast<uint8_t>(value >> shift));
    }
}

// The compiler names the chunk after its input file; the main function's source string, right
// after the header, is replaced by the name the test asked for. Nested functions that share it
// carry no source of their own.
std::vector<uint8_t> with_source_name(const std::vector<uint8_t>& chunk, std::string_view name) {
    constexpr size_t kLengthSize = kCanonicalSizeWidth;
    if (chunk.size() < kChunkHeaderSize + kLengthSize) {
        throw std::runtime_error("corvane-luac wrote a chunk without a source name");
    }
    size_t old_length = 0;
    for (size_t i = 0; i < kLengthSize; ++i) {
        old_length |= static_cast<size_t>(chunk[kChunkHeaderSize + i]) << (8 * i);
    }
    const size_t rest = kChunkHeaderSize + kLengthSize + old_length;
    if (rest > chunk.size()) {
        throw std::runtime_error("corvane-luac wrote a damaged chunk");
    }
    std::vector<uint8_t> renamed(chunk.begin(), chunk.begin() + kChunkHeaderSize);
    append_le32(renamed, name.size() + 1);
    renamed.insert(renamed.end(), name.begin(), name.end());
    renamed.push_back(0);
    renamed.insert(renamed.end(), chunk.begin() + static_cast<std::ptrdiff_t>(rest), chunk.end());
    return renamed;
}

}  // namespace

std::vector<uint8_t> compile_lua(std::string_view source, std::string_view chunk_name) {
    const CompileDirectory directory;
    const fs::path input = directory.file("input.lua");
    const fs::path output = directory.file("output.luac");
    const fs::path messages = directory.file("messages.txt");
    write_file(input, source);

    const int exit_code =
        platform::run_process({CORVANE_TEST_LUAC, "-o", utf8(output), utf8(input)}, utf8(messages));
    if (exit_code != 0) {
        throw std::runtime_error("corvane-luac failed (" + std::to_string(exit_code) +
                                 "): " + read_file(messages));
    }
    const std::string native = read_file(output);
    std::vector<uint8_t> canonical;
    const ChunkStatus status =
        chunk_to_canonical(reinterpret_cast<const uint8_t*>(native.data()), native.size(), canonical);
    if (status != ChunkStatus::kOk) {
        throw std::runtime_error(chunk_error_message(status, "=corvane-luac output"));
    }
    return with_source_name(canonical, chunk_name);
}

}  // namespace test_support
