// The openers of the libraries that come from outside the client: the standard ones as changed for
// it, and LuaSocket. Each is a lua_CFunction called with its library's name as its only argument,
// as Lua's own openers are.
#ifndef CORVANE_SCRIPT_LIBRARY_SET_H
#define CORVANE_SCRIPT_LIBRARY_SET_H

#include "lua.h"

// The base library with coroutine; load, loadstring, loadfile and dofile go through the one loader.
int open_base_library(lua_State* state);
// The string library; string.dump gives canonical chunks.
int open_string_library(lua_State* state);
// The io library with file names confined to the session's cache directory.
int open_io_library(lua_State* state);
// The os library without execute and exit, with system_time, and with remove and rename confined
// to the session's cache directory.
int open_os_library(lua_State* state);
// LuaSocket's core with its sub-modules, stored as the global "socket".
int open_socket_library(lua_State* state);

#endif
