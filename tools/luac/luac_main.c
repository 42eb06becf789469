/* corvane-luac's entry: --version names this release and the Lua it compiles for, --help says how
   to call it; everything else is Lua's own compiler, whose main is renamed to lua_compiler_main
   when it is built here. */
#include <stdio.h>
#include <string.h>

#include "corvane/version.h"
#include "lua.h"

int lua_compiler_main(int argc, char* argv[]);

static const char kUsage[] =
    "usage: corvane-luac [options] [files]\n"
    "Compiles Lua 5.1 source into one precompiled chunk for the client script package.\n"
    "  -o name   write the chunk to name (default luac.out)\n"
    "  -s        strip debug information\n"
    "  -p        parse only\n"
    "  -l        list the compiled code\n"
    "  -v        show Lua's version\n"
    "  -         read standard input\n"
    "  --        stop handling options\n"
    "  --help    this text; --version: this release\n";

int main(int argc, char* argv[]) {
    if (argc == 2 && strcmp(argv[1], "--version") == 0) {
        printf("corvane-luac %s (%s)\n", CORVANE_VERSION, LUA_RELEASE);
        return 0;
    }
    if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        fputs(kUsage, stdout);
        return 0;
    }
    return lua_compiler_main(argc, argv);
}
