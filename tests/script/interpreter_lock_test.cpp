// The interpreter lock: several OS threads in one interpreter, each on its own Lua thread.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/joined_thread.h"
#include "platform/thread.h"
#include "script/lua_test_state.h"
#include "support/lua_chunks.h"

namespace {

using platform_test::JoinedThread;
using platform_test::kPatienceMs;

// Long enough for any machine; a deadlock fails the wait rather than the whole run.
constexpr uint32_t kDeadlockTimeoutMs = 120000;

struct EventCloser {
    void operator()(platform::Event* event) const { platform::event_close(event); }
};
using EventPointer = std::unique_ptr<platform::Event, EventCloser>;

EventPointer manual_event() { return EventPointer(platform::event_create(true, false)); }

// Events that scripts set and wait for through C functions, which run without the lock.
struct Events {
    EventPointer entered = manual_event();
    EventPointer release = manual_event();
};

Events* events_of(lua_State* state) {
    return static_cast<Events*>(lua_touserdata(state, lua_upvalueindex(1)));
}

int signal_entered(lua_State* state) {
    platform::event_set(events_of(state)->entered.get());
    return 0;
}

int wait_for_release(lua_State* state) {
    platform::event_set(events_of(state)->entered.get());
    const uint32_t result = platform::event_wait(events_of(state)->release.get(), kPatienceMs);
    lua_pushboolean(state, result == platform::kWaitObject0);
    return 1;
}

int release(lua_State* state) {
    platform::event_set(events_of(state)->release.get());
    return 0;
}

class InterpreterLock : public testing::Test {
protected:
    InterpreterLock() {
        const luaL_Reg functions[] = {{"signal_entered", signal_entered},
                                      {"wait_for_release", wait_for_release},
                                      {"release", release}};
        for (const luaL_Reg& function : functions) {
            lua_pushlightuserdata(L, &events_);
            lua_pushcclosure(L, function.func, 1);
            lua_setglobal(L, function.name);
        }
    }

    // A Lua thread of the state, kept in the registry for the test's length, with the
    // function of source on it ready to be called.
    lua_State* thread_with(const std::string& source) {
        lua_State* thread = lua_newthread(L);
        luaL_ref(L, LUA_REGISTRYINDEX);
        const int status =
            lua_test::load_canonical(thread, test_support::compile_lua(source, "=thread"), "=thread");
        EXPECT_EQ(status, 0);
        return thread;
    }

    // Runs the function on thread and keeps its first result as text.
    static void call(lua_State* thread, std::string& result) {
        if (lua_pcall(thread, 0, 1, 0) != 0 || lua_isnil(thread, -1)) {
            result = lua_isstring(thread, -1) ? lua_tostring(thread, -1) : "no result";
        } else {
            result = lua_isboolean(thread, -1) ? (lua_toboolean(thread, -1) ? "true" : "false")
                                               : lua_tostring(thread, -1);
        }
        lua_settop(thread, 0);
    }

    static void expect_ends(const JoinedThread& thread) {
        EXPECT_EQ(platform::thread_wait(thread.handle(), kDeadlockTimeoutMs), platform::kWaitObject0);
    }

    lua_test::StatePointer state_ = lua_test::open_state();
    lua_State* L = state_.get();
    Events events_;
};

TEST_F(InterpreterLock, AThreadBlockedInANativeFunctionLetsAnotherRunLua) {
    lua_State* waiter = thread_with("return wait_for_release()");
    lua_State* worker =
        thread_with("local sum = 0 for i = 1, 100000 do sum = sum + i end release() return sum");
    std::string waited;
    std::string worked;
    {
        JoinedThread first([&] { call(waiter, waited); });
        ASSERT_EQ(platform::event_wait(events_.entered.get(), kDeadlockTimeoutMs), platform::kWaitObject0);
        JoinedThread second([&] { call(worker, worked); });
        expect_ends(second);
        expect_ends(first);
    }
    EXPECT_EQ(waited, "true");
    EXPECT_EQ(worked, "5000050000");
}

TEST_F(InterpreterLock, AScriptSpinningInLuaLetsAWaitingThreadIn) {
    lua_State* spinner =
        thread_with("signal_entered() local n = 0 repeat n = n + 1 until done return n > 0");
    lua_State* setter = thread_with("done = true return true");
    std::string spun;
    std::string set;
    {
        JoinedThread first([&] { call(spinner, spun); });
        ASSERT_EQ(platform::event_wait(events_.entered.get(), kDeadlockTimeoutMs), platform::kWaitObject0);
        JoinedThread second([&] { call(setter, set); });
        expect_ends(second);
        expect_ends(first);
    }
    EXPECT_EQ(spun, "true");
    EXPECT_EQ(set, "true");
}

// The lock goes only at jumps and around native calls, so a statement without either runs whole:
// no increment of the shared counter is lost, in coroutines as on the threads themselves.
TEST_F(InterpreterLock, ThreadsAndTheirCoroutinesShareOneStateSafely) {
    constexpr int kThreads = 3;
    const std::string source =
        "for i = 1, 2000 do "
        "  counter = counter + 1 "
        "  local co = coroutine.wrap(function() counter = counter + 1 coroutine.yield() end) "
        "  co() "
        "  local garbage = { i, tostring(i) } "
        "end "
        "return true";
    lua_pushnumber(L, 0);
    lua_setglobal(L, "counter");
    std::vector<lua_State*> lua_threads;
    for (int i = 0; i < kThreads; ++i) {
        lua_threads.push_back(thread_with(source));
    }
    std::vector<std::string> results(kThreads);
    {
        std::vector<std::unique_ptr<JoinedThread>> threads;
        for (int i = 0; i < kThreads; ++i) {
            threads.push_back(std::make_unique<JoinedThread>([&, i] { call(lua_threads[i], results[i]); }));
        }
        for (const auto& thread : threads) {
            expect_ends(*thread);
        }
    }
    for (const std::string& result : results) {
        EXPECT_EQ(result, "true");
    }
    lua_getglobal(L, "counter");
    EXPECT_EQ(lua_tonumber(L, -1), kThreads * 2 * 2000);
    lua_pop(L, 1);
}

TEST_F(InterpreterLock, AFailedTextLoadLeavesTheLockFree) {
    const std::string text = "return 1";
    ASSERT_EQ(luaL_loadbuffer(L, text.data(), text.size(), "=text"), LUA_ERRSYNTAX);
    lua_pop(L, 1);
    lua_State* other = thread_with("return 'ran'");
    std::string ran;
    {
        JoinedThread thread([&] { call(other, ran); });
        expect_ends(thread);
    }
    EXPECT_EQ(ran, "ran");
}

}  // namespace
