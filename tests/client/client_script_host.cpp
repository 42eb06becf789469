#include "client/client_script_host.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "lua.h"

namespace client_test {

namespace {

// Every call runs on the slot that the host's select calls use, like the script's own work.
constexpr int kCallSlot = 2;

}  // namespace

std::string client_script_source() {
    std::ifstream in(CORVANE_TEST_CLIENT_SCRIPT, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " CORVANE_TEST_CLIENT_SCRIPT);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

ClientScriptHost::ClientScriptHost(std::string_view driver) {
    const std::string source = client_script_source() + "\n" + std::string(driver);
    const int32_t started = runtime.start(source);
    if (started != 0) throw std::runtime_error("the client script did not start: " + std::to_string(started));
}

std::string ClientScriptHost::call(const char* global, std::string_view input) {
    lua_State* state = runtime.state();
    // An empty view may have no characters at all, which Lua would copy from.
    lua_pushlstring(state, input.empty() ? "" : input.data(), input.size());
    lua_setglobal(state, "input");
    return runtime.call(global, kCallSlot);
}

}  // namespace client_test
