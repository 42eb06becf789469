#include "script_package.h"

#include "package/test_packages.h"
#include "support/lua_chunks.h"

namespace session_test {

std::vector<uint8_t> script_package(std::string_view source, const pack::PackageFields& fields) {
    return test_packages::standard_package(fields, test_support::compile_lua(source, "=clientscript"));
}

std::vector<uint8_t> debug_script_package(std::string_view source) {
    return script_package(source, {.id = 1, .timestamp = kCachedTimestamp, .is_debug = 1});
}

}  // namespace session_test
