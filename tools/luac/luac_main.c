/* corvane-luac's entry: --version names this release and the Lua it compiles for; everything
   else is Lua's own compiler, whose main is renamed to lua_compiler_main when it is built here. */
#include <stdio.h>
#include <string.h>

#include "corvane/version.h"
#include "lua.h"

int lua_compiler_main(int argc, char* argv[]);

int main(int argc, char* argv[]) {
    if (argc == 2 && strcmp(argv[1], "--version") == 0) {
        printf("corvane-luac %s (%s)\n", CORVANE_VERSION, LUA_RELEASE);
        return 0;
    }
    return lua_compiler_main(argc, argv);
}
