// Whole files in and out, for the tool's inputs and outputs.
#ifndef CORVANE_TOOLS_PACK_FILE_BYTES_H
#define CORVANE_TOOLS_PACK_FILE_BYTES_H

#include <filesystem>
#include <string>

#include "pack/hex_text.h"

namespace pack {

// The whole file; false when it cannot be read (a folder cannot).
bool read_file(const std::filesystem::path& path, Bytes* bytes);
// Why a file cannot be read: "no such file", "it is a folder" and the like.
std::string why_unreadable(const std::filesystem::path& path);
// "cannot read PATH: " and why.
std::string unreadable(const std::filesystem::path& path);
// Replaces the file; with private_file the new file is readable by its owner only.
bool write_file(const std::filesystem::path& path, const Bytes& bytes, bool private_file = false);

}  // namespace pack

#endif
