// Whole files read and written as bytes, for tests that prepare a game's or a server's files and
// read back what the program under test left in them.
#ifndef CORVANE_TESTS_SUPPORT_TEXT_FILES_H
#define CORVANE_TESTS_SUPPORT_TEXT_FILES_H

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace test_support {

// The file's bytes; empty when it cannot be read.
inline std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_text(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

}  // namespace test_support

#endif
