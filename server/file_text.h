// Whole files as byte strings, for the packages and contents the server hands out.
#ifndef CORVANE_SERVER_FILE_TEXT_H
#define CORVANE_SERVER_FILE_TEXT_H

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "pack/file_bytes.h"

namespace server {

// The whole file; nothing when it cannot be read (a folder cannot).
std::optional<std::string> read_file_text(const std::filesystem::path& path);
using pack::unreadable;
using pack::why_unreadable;
// Writes a file beside the target and renames it over it, so that a server reading the target
// meanwhile sees the old file or the new one, never half of one. False when that fails.
bool replace_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace server

#endif
