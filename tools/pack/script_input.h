// The precompiled script a package carries, from what the user gives the tool.
#ifndef CORVANE_TOOLS_PACK_SCRIPT_INPUT_H
#define CORVANE_TOOLS_PACK_SCRIPT_INPUT_H

#include <filesystem>
#include <string>

#include "pack/hex_text.h"

namespace pack {

// The canonical chunk for the input file: a precompiled chunk (canonical, or with the 8-byte size
// fields of a 64-bit luac) or Lua source compiled with the luac program. False with a reason when
// the input is neither, is not a well-formed chunk or does not compile.
bool script_chunk(const std::filesystem::path& input, const std::filesystem::path& luac, Bytes* chunk,
                  std::string* error);

}  // namespace pack

#endif
