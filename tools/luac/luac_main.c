/* corvane-luac's entry: --version names this release and the Lua it compiles for, --help says how
   to call it, a wrong usage is named on one line; everything else is Lua's own compiler, whose
   main is renamed to lua_compiler_main when it is built here. */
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

/* Lua's compiler answers a wrong usage with its whole help and exit 1; here it is named first, on
   one line and with exit 2, as the other tools do. */
static int usage_error(const char* what, const char* word) {
    fprintf(stderr, "corvane-luac: %s%s%s (see corvane-luac --help)\n", what, word != NULL ? " " : "",
            word != NULL ? word : "");
    return 2;
}

/* The words in Lua's compiler's own grammar: 0 when they are right (help set when --help is among
   the options), else the exit code. */
static int check_words(int argc, char* argv[], int* help) {
    int files = 0;
    int reads_default = 0; /* -l and -p without a file read luac.out */
    int versions = 0;      /* -v alone prints the version and compiles nothing */
    int others = 0;
    for (int i = 1; i < argc; ++i) {
        const char* word = argv[i];
        if (word[0] != '-' || strcmp(word, "-") == 0) {
            files = argc - i;
            break;
        }
        if (strcmp(word, "--") == 0) {
            files = argc - i - 1;
            break;
        }
        if (strcmp(word, "--help") == 0 || strcmp(word, "-h") == 0) {
            *help = 1;
            return 0;
        }
        if (strcmp(word, "-v") == 0) {
            ++versions;
        } else {
            ++others;
        }
        if (strcmp(word, "-l") == 0 || strcmp(word, "-p") == 0) {
            reads_default = 1;
        } else if (strcmp(word, "-o") == 0) {
            if (i + 1 == argc || argv[i + 1][0] == '\0') return usage_error("-o needs a file name", NULL);
            ++i;
        } else if (strcmp(word, "-s") != 0 && strcmp(word, "-v") != 0) {
            return usage_error("unknown option", word);
        }
    }
    if (files == 0 && !reads_default && !(versions > 0 && others == 0))
        return usage_error("no input file given", NULL);
    return 0;
}

int main(int argc, char* argv[]) {
    if (argc == 2 && strcmp(argv[1], "--version") == 0) {
        printf("corvane-luac %s (%s)\n", CORVANE_VERSION, LUA_RELEASE);
        return 0;
    }
    int help = 0;
    const int refused = check_words(argc, argv, &help);
    if (help) {
        fputs(kUsage, stdout);
        return 0;
    }
    if (refused != 0) return refused;
    return lua_compiler_main(argc, argv);
}
