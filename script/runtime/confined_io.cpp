// The io library with every file name that io.open, io.lines, io.input and io.output receive
// confined to the session's cache directory. The files made here are the io library's own file
// objects: the same metatable, and the library's environment, whose close function closes them.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "lauxlib.h"
#include "lualib.h"
#include "platform/files.h"
#include "script/confined_files.h"
#include "script/library_set.h"
#include "script/session_global.h"

namespace {

// A closed file object, as the io library makes one before it opens the file. It takes the
// environment of the running function, which is the io library's.
std::FILE** new_file(lua_State* state) {
    auto** file = static_cast<std::FILE**>(lua_newuserdata(state, sizeof(std::FILE*)));
    *file = nullptr;
    luaL_getmetatable(state, LUA_FILEHANDLE);
    lua_setmetatable(state, -2);
    return file;
}

// The file object for the name on top, or false with errno set.
bool push_opened(lua_State* state, const char* name, const char* mode) {
    const ORVSESSION* session = script_session(state);
    std::FILE** file = new_file(state);
    *file = open_confined(session, name, mode);
    return *file != nullptr;
}

// io.lines and io.input/io.output report a file that cannot be opened as a bad argument.
int raise_open_error(lua_State* state, int argument, const char* name) {
    const int error_number = errno;
    lua_pushfstring(state, "%s: %s", name, std::strerror(error_number));
    return luaL_argerror(state, argument, lua_tostring(state, -1));
}

int io_open(lua_State* state) {
    const char* name = luaL_checkstring(state, 1);
    const char* mode = luaL_optstring(state, 2, "r");
    if (push_opened(state, name, mode)) {
        return 1;
    }
    const int error_number = errno;
    lua_pushnil(state);
    lua_pushfstring(state, "%s: %s", name, std::strerror(error_number));
    lua_pushinteger(state, error_number);
    return 3;
}

// The iterator of a file opened by io.lines: the file's own line iterator, closing the file at
// its end as io.lines does. Its errors name the script's line, as when the script calls the
// library's iterator itself.
int lines_closing_at_end(lua_State* state) {
    lua_pushvalue(state, lua_upvalueindex(1));
    if (lua_pcall(state, 0, 1, 0) != 0) {
        luaL_where(state, 1);
        lua_insert(state, -2);
        lua_concat(state, 2);
        return lua_error(state);
    }
    if (!lua_isnil(state, -1)) {
        return 1;
    }
    lua_getfield(state, lua_upvalueindex(2), "close");
    lua_pushvalue(state, lua_upvalueindex(2));
    lua_call(state, 1, 0);
    return 0;
}

// Upvalue 1: the library's own io.lines, for the default input.
int io_lines(lua_State* state) {
    if (lua_isnoneornil(state, 1)) {
        lua_pushvalue(state, lua_upvalueindex(1));
        lua_call(state, 0, 1);
        return 1;
    }
    const char* name = luaL_checkstring(state, 1);
    if (!push_opened(state, name, "r")) {
        return raise_open_error(state, 1, name);
    }
    const int file = lua_gettop(state);
    lua_getfield(state, file, "lines");
    lua_pushvalue(state, file);
    lua_call(state, 1, 1);
    lua_pushvalue(state, file);
    lua_pushcclosure(state, lines_closing_at_end, 2);
    return 1;
}

// Upvalue 1: the library's own io.input or io.output, which keeps the default file; upvalue 2:
// the mode for a name. Names are opened here; file objects pass as they are.
int io_default_file(lua_State* state) {
    if (lua_isnoneornil(state, 1)) {
        lua_settop(state, 0);
    } else if (lua_isstring(state, 1)) {
        const char* name = lua_tostring(state, 1);
        if (!push_opened(state, name, lua_tostring(state, lua_upvalueindex(2)))) {
            return raise_open_error(state, 1, name);
        }
        lua_replace(state, 1);
        lua_settop(state, 1);
    } else {
        luaL_checkudata(state, 1, LUA_FILEHANDLE);
        lua_settop(state, 1);
    }
    lua_pushvalue(state, lua_upvalueindex(1));
    lua_insert(state, 1);
    lua_call(state, lua_gettop(state) - 1, 1);
    return 1;
}

// Sets io[name] to a closure of function over the values on top, in the library's environment.
void install(lua_State* state, int io, int environment, const char* name, lua_CFunction function,
             int upvalues) {
    lua_pushcclosure(state, function, upvalues);
    lua_pushvalue(state, environment);
    lua_setfenv(state, -2);
    lua_setfield(state, io, name);
}

// file:sync(): what the file object holds is flushed and written to the disk; true, or nil, a
// message and the error number, as the file's other methods answer. A file replaced by a rename
// needs this first, or a crash just after the rename can leave the new name with no bytes.
int file_sync(lua_State* state) {
    auto** file = static_cast<std::FILE**>(luaL_checkudata(state, 1, LUA_FILEHANDLE));
    if (*file == nullptr) {
        return luaL_error(state, "attempt to use a closed file");
    }
    errno = 0;
    if (platform::flush_to_disk(*file)) {
        lua_pushboolean(state, 1);
        return 1;
    }
    const int error_number = errno != 0 ? errno : EIO;
    lua_pushnil(state);
    lua_pushstring(state, std::strerror(error_number));
    lua_pushinteger(state, error_number);
    return 3;
}

void add_file_method(lua_State* state, const char* name, lua_CFunction function) {
    luaL_getmetatable(state, LUA_FILEHANDLE);
    lua_pushcfunction(state, function);
    lua_setfield(state, -2, name);
    lua_pop(state, 1);
}

// The io library makes its objects for stdin and stdout before it gives them the close function
// that leaves them open; when memory runs out in between, collecting them would close the
// process's own streams. No script has opened a file yet, so no file object needs finalising.
void disarm_file_finalizer(lua_State* state) {
    luaL_getmetatable(state, LUA_FILEHANDLE);
    if (lua_istable(state, -1)) {
        lua_pushnil(state);
        lua_setfield(state, -2, "__gc");
    }
    lua_pop(state, 1);
}

}  // namespace

int open_io_library(lua_State* state) {
    lua_pushcfunction(state, luaopen_io);
    lua_pushvalue(state, 1);
    if (lua_pcall(state, 1, 1, 0) != 0) {
        disarm_file_finalizer(state);
        return lua_error(state);
    }
    const int io = lua_gettop(state);
    lua_getfield(state, io, "open");
    lua_getfenv(state, -1);
    const int environment = lua_gettop(state);

    install(state, io, environment, "open", io_open, 0);
    lua_getfield(state, io, "lines");
    install(state, io, environment, "lines", io_lines, 1);
    lua_getfield(state, io, "input");
    lua_pushliteral(state, "r");
    install(state, io, environment, "input", io_default_file, 2);
    lua_getfield(state, io, "output");
    lua_pushliteral(state, "w");
    install(state, io, environment, "output", io_default_file, 2);
    add_file_method(state, "sync", file_sync);
    return 0;
}
