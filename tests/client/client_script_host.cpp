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

// The parts' tables as locals of the driver, by the names the parts themselves use for them.
constexpr char kPartsAsLocals[] = R"lua(
local base = require("base")
local log, session, guard, files = base.log, base.session, base.guard, base.files
local digest, view_clock, content_cache = require("digest"), require("view_clock"), require("content_cache")
local decisions, content_fetch = require("decisions"), require("content_fetch")
local impression_queue, impressions, delivery = require("impression_queue"), require("impressions"), require("delivery")
local cells, selection, sender = require("cells"), require("selection"), require("sender")
)lua";

}  // namespace

std::string client_script_source() {
    std::ifstream in(CORVANE_TEST_CLIENT_SCRIPT, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " CORVANE_TEST_CLIENT_SCRIPT);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

ClientScriptHost::ClientScriptHost(std::string_view driver) {
    const std::string source = client_script_source() + kPartsAsLocals + std::string(driver);
    const int32_t started = runtime.start(source);
    if (started != 0)
        throw std::runtime_error("the client script did not start: " + std::to_string(started));
}

std::string ClientScriptHost::call(const char* global, std::string_view input) {
    lua_State* state = runtime.state();
    // An empty view may have no characters at all, which Lua would copy from.
    lua_pushlstring(state, input.empty() ? "" : input.data(), input.size());
    lua_setglobal(state, "input");
    return runtime.call(global, kCallSlot);
}

}  // namespace client_test
