// The one loader through which every piece of code enters the interpreter: the client script,
// load, loadstring, loadfile, dofile and chunks run by host modules. The interpreter has no source
// parser, so only canonical precompiled chunks load; they are rewritten into the host's native
// form first.
#ifndef CORVANE_SCRIPT_CHUNK_LOADER_H
#define CORVANE_SCRIPT_CHUNK_LOADER_H

#include <cstddef>

#include "lua.h"

// The message for anything that is not a precompiled chunk, as the missing parser gives it.
inline constexpr char kParserNotLoaded[] = "parser not loaded";

// Loads size bytes at chunk as one function under chunk_name (shown in messages as Lua shows
// chunk names). 0 with the function on top of the stack, or Lua's status for the failure with its
// message on top: LUA_ERRSYNTAX for text ("parser not loaded") and for a bad chunk (Lua's
// "<name>: bad header in precompiled chunk" and its kin), LUA_ERRMEM when memory is refused.
// Raises nothing, so it may run outside any protected call.
int load_chunk(lua_State* state, const void* chunk, size_t size, const char* chunk_name);

// luaL_loadfile through the one loader: the file's bytes after an optional first line beginning
// with "#". filename null reads standard input. Lua's results and messages: 0 with the function
// on top, or the status with the message on top, LUA_ERRFILE ("cannot open <name>: <reason>",
// "cannot read <name>: <reason>") when the file cannot be read. The file is not confined to the
// cache directory. Raises only when memory for the chunk name is refused.
int load_chunk_file(lua_State* state, const char* filename);

#endif
