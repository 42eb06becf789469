// Lua test scripts written as source inside the tests, compiled into canonical chunks by the
// build's own corvane-luac and the chunk codec: the form in which the library receives them.
#ifndef CORVANE_TESTS_SUPPORT_LUA_CHUNKS_H
#define CORVANE_TESTS_SUPPORT_LUA_CHUNKS_H

#include <cstdint>
#include <string_view>
#include <vector>

namespace test_support {

// The canonical chunk of source, compiled as if loaded under chunk_name: the chunk's source name,
// which error messages and debug information show ("=name" shows as "name", "@file" as "file").
// Throws std::runtime_error with the compiler's message when the source does not compile.
std::vector<uint8_t> compile_lua(std::string_view source, std::string_view chunk_name);

}  // namespace test_support

#endif
