// Where a tool finds the files it was installed with: an installed tool sits in the SDK's bin
// folder, beside the compiler, with the development key and client script package in the SDK's
// share folder, wherever the SDK was installed or moved to. A tool run from the build tree finds
// the build's own files instead.
#ifndef CORVANE_PACK_INSTALLED_FILES_H
#define CORVANE_PACK_INSTALLED_FILES_H

#include <filesystem>

namespace pack {

// The file at `relative` below the SDK's share folder of this program's installation when it is
// there, else `built` (the build tree's own; empty when the build has none).
std::filesystem::path installed_data_file(const std::filesystem::path& relative,
                                          const std::filesystem::path& built);

// The development signing key the tools sign with when none is named.
std::filesystem::path default_signing_key();

// The Lua compiler that turns a client script's source into its chunk, when none is named.
std::filesystem::path default_luac();

}  // namespace pack

#endif
