// The build choices of the library's interpreter: no parser, its limits, its numbers, the dumper.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <type_traits>

#include "script/chunk_codec.h"
#include "script/lua_test_state.h"
#include "support/lua_chunks.h"

namespace {

using lua_test::run_source;

static_assert(std::is_same_v<lua_Number, double>, "scripts rely on double numbers");

class LuaBuild : public testing::Test {
protected:
    lua_test::StatePointer state_ = lua_test::open_state();
    lua_State* L = state_.get();
};

TEST_F(LuaBuild, SourceTextDoesNotLoad) {
    const std::string source = "return 1";
    EXPECT_EQ(luaL_loadbuffer(L, source.data(), source.size(), "=text"), LUA_ERRSYNTAX);
    EXPECT_STREQ(lua_tostring(L, -1), "parser not loaded");
    lua_pop(L, 1);

    EXPECT_EQ(run_source(L, "return loadstring('return 1')"), "nil,parser not loaded");
    // An empty text is text as well.
    EXPECT_EQ(run_source(L, "return loadstring('')"), "nil,parser not loaded");
}

TEST_F(LuaBuild, CompiledChunksLoadAndRun) {
    EXPECT_EQ(run_source(L,
                         "local t = {} for i = 1, 4 do t[#t + 1] = i * i end "
                         "return table.concat(t, ' '), #t"),
              "1 4 9 16,4");
    EXPECT_EQ(run_source(L, "error('failed here')"), "error: test:1: failed here");
}

TEST_F(LuaBuild, DumpingALoadedChunkGivesTheSameCanonicalChunk) {
    const std::vector<uint8_t> canonical =
        test_support::compile_lua("local a = ... return function(b) return a + b end, 'text', 2.5",
                                  "=dumped");
    ASSERT_EQ(lua_test::load_canonical(L, canonical, "=dumped"), 0);
    lua_getglobal(L, "string");
    lua_getfield(L, -1, "dump");
    lua_pushvalue(L, -3);
    ASSERT_EQ(lua_pcall(L, 1, 1, 0), 0) << lua_tostring(L, -1);
    size_t length = 0;
    const auto* native = reinterpret_cast<const uint8_t*>(lua_tolstring(L, -1, &length));
    std::vector<uint8_t> dumped;
    ASSERT_EQ(chunk_to_canonical(native, length, dumped), ChunkStatus::kOk);
    EXPECT_EQ(dumped, canonical);
    lua_settop(L, 0);
}

TEST_F(LuaBuild, NumbersAreDoubles) {
    EXPECT_EQ(run_source(L, "return 2^53 + 1 == 2^53, string.format('%.17g', 0.1 + 0.2), 7 / 2"),
              "true,0.30000000000000004,3.5");
}

// How deep the interpreter lets a script go before it stops it, and with which error.
TEST_F(LuaBuild, NestingLimits) {
    const struct {
        const char* what;
        const char* source;
        const char* message;
        int lowest_depth;
        int highest_depth;
    } cases[] = {
        {"native calls",
         "local depth = 0 "
         "local t = setmetatable({}, {__index = function(t, k) depth = depth + 1 return t[k] end}) "
         "local ok, message = pcall(function() return t.x end) "
         "return message, depth",
         "C stack overflow", 180, 200},
        {"calls",
         "local depth = 0 "
         "local function down() depth = depth + 1 return 1 + down() end "
         "local ok, message = pcall(down) "
         "return message, depth",
         "stack overflow", 16000, 20000},
    };
    for (const auto& limit : cases) {
        const std::string result = run_source(L, limit.source);
        EXPECT_NE(result.find(limit.message), std::string::npos) << limit.what << ": " << result;
        const int depth = std::atoi(result.substr(result.rfind(',') + 1).c_str());
        EXPECT_GE(depth, limit.lowest_depth) << limit.what;
        EXPECT_LT(depth, limit.highest_depth) << limit.what;
    }
}

int check_stack_slots(lua_State* state) {
    const int used = lua_gettop(state);
    lua_pushboolean(state, lua_checkstack(state, 2048 - used));
    lua_pushboolean(state, lua_checkstack(state, 2048 - used + 1));
    return 2;
}

TEST_F(LuaBuild, ANativeFunctionGetsAtMost2048StackSlots) {
    lua_pushcfunction(L, check_stack_slots);
    ASSERT_EQ(lua_pcall(L, 0, 2, 0), 0);
    EXPECT_TRUE(lua_toboolean(L, -2));
    EXPECT_FALSE(lua_toboolean(L, -1));
    lua_settop(L, 0);
}

// Allocations of one state, counted, so that closing it can be seen to return every block,
// the interpreter lock's storage with them.
struct CountingAllocator {
    static void* allocate(void* user, void* block, size_t old_size, size_t new_size) {
        auto* self = static_cast<CountingAllocator*>(user);
        self->outstanding += new_size;
        self->outstanding -= block == nullptr ? 0 : old_size;
        if (new_size == 0) {
            std::free(block);
            return nullptr;
        }
        return std::realloc(block, new_size);
    }
    size_t outstanding = 0;
};

TEST(LuaBuildMemory, ClosingAStateWithThreadsAndCoroutinesReturnsEveryBlock) {
    CountingAllocator allocator;
    lua_State* state = lua_newstate(&CountingAllocator::allocate, &allocator);
    ASSERT_NE(state, nullptr);
    luaL_openlibs(state);
    for (int i = 0; i < 5; ++i) {
        lua_newthread(state);
    }
    EXPECT_EQ(run_source(state,
                         "local last "
                         "for i = 1, 50 do "
                         "  local co = coroutine.create(function(a) return coroutine.yield(a * 2) end) "
                         "  local ok, v = coroutine.resume(co, i) last = v "
                         "end "
                         "return last"),
              "100");
    EXPECT_GT(allocator.outstanding, 0u);
    lua_close(state);
    EXPECT_EQ(allocator.outstanding, 0u);
}

// A thread that once ran 12,000 levels deep gets its stack back once it collects, whether the
// script or the host asks for the collection; the collector never resizes another thread's stack,
// which that thread's OS thread may be reading without the lock.
TEST_F(LuaBuild, AThreadsOwnCollectionGivesBackTheStackOfADeepRecursion) {
    constexpr const char* kDeep =
        "local function deep(n, a, b, c, d, e, f, g, h)\n"
        "  if n == 0 then return 0 end\n"
        "  return 1 + deep(n - 1, a, b, c, d, e, f, g, h)\n"
        "end\n"
        "return deep(12000)";
    struct Case {
        const char* name;
        bool host_collects;  // lua_gc on the thread, else collectgarbage in a script on it
    };
    for (const Case& c : {Case{"the script collects", false}, Case{"the host collects", true}}) {
        SCOPED_TRACE(c.name);
        lua_State* thread = lua_newthread(L);
        const int anchor = luaL_ref(L, LUA_REGISTRYINDEX);
        lua_gc(thread, LUA_GCCOLLECT, 0);
        const int before_kb = lua_gc(thread, LUA_GCCOUNT, 0);
        // Only the collections asked for below run: a step of the thread's own would shrink the
        // stack before it is measured.
        lua_gc(thread, LUA_GCSTOP, 0);
        ASSERT_EQ(run_source(thread, kDeep), "12000");
        const int deep_kb = lua_gc(thread, LUA_GCCOUNT, 0);
        ASSERT_GT(deep_kb - before_kb, 1024) << "the recursion did not grow the stack";
        // Another thread's collection leaves the stack as it is.
        lua_gc(L, LUA_GCCOLLECT, 0);
        lua_gc(L, LUA_GCSTOP, 0);
        EXPECT_GT(lua_gc(thread, LUA_GCCOUNT, 0) - before_kb, 1024);
        if (c.host_collects) {
            lua_gc(thread, LUA_GCCOLLECT, 0);
        } else {
            ASSERT_EQ(run_source(thread, "collectgarbage('collect')"), "");
        }
        const int kept_kb = lua_gc(thread, LUA_GCCOUNT, 0) - before_kb;
        EXPECT_LT(kept_kb, 64) << "of " << deep_kb - before_kb << " KB";
        // What the recursion held and what it left, in the test's XML report.
        RecordProperty(std::string(c.host_collects ? "host" : "script") + "_deep_kb", deep_kb - before_kb);
        RecordProperty(std::string(c.host_collects ? "host" : "script") + "_kept_kb", kept_kb);
        lua_gc(L, LUA_GCRESTART, 0);
        luaL_unref(L, LUA_REGISTRYINDEX, anchor);
    }
}

// Coroutines that recursed 12,000 levels and then yielded, idle: each gave its stack back as it
// yielded, with no collection at all.
TEST_F(LuaBuild, AnIdleCoroutineKeepsOnlyTheStackItUsesWhenItYields) {
    lua_gc(L, LUA_GCCOLLECT, 0);
    const int before_kb = lua_gc(L, LUA_GCCOUNT, 0);
    lua_gc(L, LUA_GCSTOP, 0);
    EXPECT_EQ(run_source(L,
                         "local function deep(n, a, b, c, d, e, f, g, h)\n"
                         "  if n == 0 then return 0 end\n"
                         "  return 1 + deep(n - 1, a, b, c, d, e, f, g, h)\n"
                         "end\n"
                         "idle = {}\n"
                         "for i = 1, 8 do\n"
                         "  idle[i] = coroutine.create(function() coroutine.yield(deep(12000)) end)\n"
                         "  assert(select(2, coroutine.resume(idle[i])) == 12000)\n"
                         "end\n"
                         "return coroutine.status(idle[8])"),
              "suspended");
    const int kept_kb = lua_gc(L, LUA_GCCOUNT, 0) - before_kb;
    lua_gc(L, LUA_GCRESTART, 0);
    // One coroutine's recursion alone takes some 4 MB (see above).
    EXPECT_LT(kept_kb, 1024);
    RecordProperty("idle_coroutines_kept_kb", kept_kb);
}

}  // namespace
