// LuaSocket's core as the library builds it, opened on a state and used over loopback.
#include <gtest/gtest.h>

#include <string>

#include "script/lua_test_state.h"

// LuaSocket's own header needs headers that are not part of its interface.
extern "C" int luaopen_socket_core(lua_State* state);

namespace {

class LuaSocket : public testing::Test {
protected:
    LuaSocket() {
        // The opener returns its table and sets no global: stored as "socket" by hand.
        lua_pushcfunction(L, luaopen_socket_core);
        lua_call(L, 0, 1);
        lua_setglobal(L, "socket");
    }

    lua_test::StatePointer state_ = lua_test::open_state();
    lua_State* L = state_.get();
};

TEST_F(LuaSocket, OpensItsCoreFunctions) {
    EXPECT_EQ(lua_test::run_source(L,
                                   "return type(socket.tcp), type(socket.udp), "
                                   "type(socket.select), type(socket.gettime), socket._VERSION"),
              "function,function,function,function,LuaSocket 3.0.0");
}

TEST_F(LuaSocket, ALineTravelsOverLoopback) {
    const std::string result = lua_test::run_source(L, R"(
        local server = assert(socket.tcp())
        assert(server:bind("127.0.0.1", 0))
        assert(server:listen(1))
        server:settimeout(30)
        local ip, port = server:getsockname()
        local client = assert(socket.tcp())
        client:settimeout(30)
        assert(client:connect(ip, port))
        local peer = assert(server:accept())
        peer:settimeout(30)
        assert(client:send("ping\n"))
        local line = peer:receive("*l")
        client:close() peer:close() server:close()
        return ip, line, tonumber(port) > 0
    )");
    EXPECT_EQ(result, "127.0.0.1,ping,true");
}

}  // namespace
