// Names go through the cache path rule; one it refuses becomes the empty path, on which every
// operation fails quietly as on a missing file. Failures of the operating system are not
// reported to the script.
//
// An iterator dropped without close releases its search when it is collected: the metatable's
// __gc closes it, so a script that stops listing early does not leak a search handle.
#include "modules/fs_module.h"

#include <cstdint>

#include "lauxlib.h"
#include "modules/no_throw.h"
#include "modules/object_type.h"
#include "modules/number_conversion.h"
#include "modules/script_cache_path.h"
#include "platform/files.h"

namespace {

constexpr const char* kIteratorType = "ODIR*";
constexpr int kNameSize = 1024;

platform::ODIR* check_iterator(lua_State* L) {
    return static_cast<platform::ODIR*>(luaL_checkudata(L, 1, kIteratorType));
}

int fs_mkdir(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    char16_t path[platform::kMaxPathUnits];
    cache_path_or_empty(L, name, path);
    without_exceptions(false, [&] { return platform::create_directory(path); });
    return 0;
}

// The search starts with the first next_entry, so any pattern gives an iterator.
int fs_dir_open(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    char16_t pattern[platform::kMaxPathUnits];
    cache_path_or_empty(L, name, pattern);
    auto* dir = static_cast<platform::ODIR*>(lua_newuserdata(L, sizeof(platform::ODIR)));
    platform::dir_search_init(dir, pattern);
    luaL_getmetatable(L, kIteratorType);
    lua_setmetatable(L, -2);
    return 1;
}

int fs_file_stat(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    char16_t path[platform::kMaxPathUnits];
    cache_path_or_empty(L, name, path);
    platform::FileTimes times{};
    if (!without_exceptions(false, [&] { return platform::stat_wide(path, &times); })) {
        return 0;
    }
    lua_createtable(L, 0, 4);
    lua_pushnumber(L, times.access_time);
    lua_setfield(L, -2, "atime");
    lua_pushnumber(L, times.modification_time);
    lua_setfield(L, -2, "mtime");
    lua_pushnumber(L, times.change_time);
    lua_setfield(L, -2, "ctime");
    lua_pushnumber(L, static_cast<lua_Number>(times.size));
    lua_setfield(L, -2, "size");
    return 1;
}

int fs_set_file_attributes(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    const uint32_t bits = truncate_to_low32(luaL_checknumber(L, 2));
    char16_t path[platform::kMaxPathUnits];
    cache_path_or_empty(L, name, path);
    without_exceptions(0, [&] { return platform::set_attributes(path, bits); });
    return 0;
}

int odir_next_entry(lua_State* L) {
    platform::ODIR* dir = check_iterator(L);
    char name[kNameSize];
    int type = 0;
    const bool read =
        without_exceptions(false, [&] { return platform::dir_search_next(dir, name, sizeof name, &type); });
    if (!read) {
        lua_pushnil(L);
        return 1;
    }
    lua_createtable(L, 0, 2);
    lua_pushstring(L, name);
    lua_setfield(L, -2, "filename");
    lua_pushnumber(L, type);
    lua_setfield(L, -2, "type");
    return 1;
}

int odir_close(lua_State* L) {
    platform::ODIR* dir = check_iterator(L);
    without_exceptions(false, [&] {
        platform::dir_search_close(dir);
        return true;
    });
    return 0;
}

constexpr luaL_Reg kIteratorMethods[] = {
    {"next_entry", odir_next_entry},
    {"close", odir_close},
    {nullptr, nullptr},
};

constexpr luaL_Reg kFsFunctions[] = {
    {"mkdir", fs_mkdir},         {"dir_open", fs_dir_open},
    {"file_stat", fs_file_stat}, {"set_file_attributes", fs_set_file_attributes},
    {nullptr, nullptr},
};

}  // namespace

int open_fs_module(lua_State* L) {
    // Closing twice is harmless: a closed search is left as it is.
    register_object_type(L, kIteratorType, kIteratorMethods, odir_close);
    luaL_register(L, "fs", kFsFunctions);
    lua_pop(L, 1);
    return 0;
}
