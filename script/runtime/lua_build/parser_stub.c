/* The library's interpreter loads precompiled chunks only: it is built without the source parser,
 * the lexer and the code generator, and these two entry points stand in for the only parts of them
 * that the rest of the core calls. */
#define LUA_CORE

#include "lua.h"

#include "ldo.h"
#include "llex.h"
#include "lobject.h"
#include "lparser.h"

/* Runs inside lua_load with the interpreter lock held, so it raises the error with the core's own
 * calls: the lua_* API would take the lock once more and the longjmp would never give it back. */
Proto *luaY_parser(lua_State *L, ZIO *z, Mbuffer *buff, const char *name) {
    (void)z;
    (void)buff;
    (void)name;
    luaO_pushfstring(L, "parser not loaded");
    luaD_throw(L, LUA_ERRSYNTAX);
    return NULL;
}

/* The lexer's start-up interns the reserved words; without a lexer there is nothing to prepare. */
void luaX_init(lua_State *L) { (void)L; }
