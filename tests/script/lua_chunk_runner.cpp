// Runs one canonical chunk file in the library's interpreter with the standard libraries, as a
// program, so that its output can be compared with the stock interpreter's.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "script/lua_test_state.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <canonical chunk>\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<uint8_t> chunk((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    const lua_test::StatePointer state = lua_test::open_state();
    lua_State* L = state.get();
    if (lua_test::load_canonical(L, chunk, "=chunk") != 0 || lua_pcall(L, 0, 0, 0) != 0) {
        std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
        return 1;
    }
    return 0;
}
