// The script's view of the cache directory: directories, directory listings, file times and
// sizes, file attributes. Every name is confined to the cache directory.
#ifndef CORVANE_SCRIPT_MODULES_FS_MODULE_H
#define CORVANE_SCRIPT_MODULES_FS_MODULE_H

#include "lua.h"

// Registers the metatable "ODIR*" of directory iterators, then the global table "fs". Leaves the
// stack as it was; returns 0.
int open_fs_module(lua_State* L);

#endif
