// Whole files in and out, for the tool's inputs and outputs.
#ifndef CORVANE_TOOLS_PACK_FILE_BYTES_H
#define CORVANE_TOOLS_PACK_FILE_BYTES_H

#include <filesystem>

#include "pack/hex_text.h"

namespace pack {

bool read_file(const std::filesystem::path& path, Bytes* bytes);
// Replaces the file; with private_file the new file is readable by its owner only.
bool write_file(const std::filesystem::path& path, const Bytes& bytes, bool private_file = false);

}  // namespace pack

#endif
