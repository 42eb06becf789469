// Client scripts of the tests as the session finds them in its cache: compiled by the build's own
// compiler under the chunk name the library gives the script, and packed as the package tool packs.
#ifndef CORVANE_TESTS_SESSION_SCRIPT_PACKAGE_H
#define CORVANE_TESTS_SESSION_SCRIPT_PACKAGE_H

#include <cstdint>
#include <string_view>
#include <vector>

#include "pack/package_builder.h"

namespace session_test {

inline constexpr int32_t kCachedTimestamp = 1000000000;

std::vector<uint8_t> script_package(std::string_view source, const pack::PackageFields& fields);

// No answer of a server replaces a debug package in the cache, so a session with it runs the same
// whether a server answers or not.
std::vector<uint8_t> debug_script_package(std::string_view source);

}  // namespace session_test

#endif
