// Cache paths of script names for the session in "sess", read where the caller says the value
// lies on the stack.
#include "modules/script_cache_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "corvane/records.h"
#include "platform/files.h"
#include "script/lua_test_state.h"
#include "script/session_global.h"

namespace {

constexpr char16_t kCacheDir[] = u"/cache/dir";

struct Call {
    const char* name;
    int arguments_before;  // values on the stack before the call
    bool push_session;     // the caller pushes "sess" and passes kSessionOnTop
    int position;          // otherwise the position passed
    // Results:
    bool built = false;
    std::u16string path = {};
    int pushed = 0;  // values the call left on the stack
};

int call_protected(lua_State* L) {
    Call& call = *static_cast<Call*>(lua_touserdata(L, 1));
    lua_settop(L, 0);
    for (int i = 0; i < call.arguments_before; ++i) lua_pushnumber(L, i);
    if (call.push_session) lua_getglobal(L, "sess");
    const int top = lua_gettop(L);
    char16_t out[platform::kMaxPathUnits] = u"untouched";
    call.built = build_cache_path(L, call.name, out, call.push_session ? kSessionOnTop : call.position);
    call.path = out;
    call.pushed = lua_gettop(L) - top;
    return 0;
}

class ScriptCachePath : public testing::Test {
protected:
    ScriptCachePath() {
        std::copy(std::begin(kCacheDir), std::end(kCacheDir), session_.cache_dir);
        publish_session(L, &session_);
    }

    // lua_cpcall's status; the error message in error_.
    int run(Call& call) {
        const int status = lua_cpcall(L, call_protected, &call);
        if (status != 0) {
            error_ = lua_tostring(L, -1);
            lua_pop(L, 1);
        }
        return status;
    }

    ORVSESSION session_{};
    lua_test::StatePointer state_ = lua_test::open_state();
    lua_State* L = state_.get();
    std::string error_;
};

struct PositionCase {
    Call call;  // its inputs
    const char16_t* path;
    int pushed;
};

TEST_F(ScriptCachePath, FindsTheSessionWhereTheCallerSaysItIs) {
    const PositionCase cases[] = {
        {{.name = "a.bin", .arguments_before = 2, .push_session = true, .position = 0},
         u"/cache/dir/a.bin",
         0},
        {{.name = "a.bin", .arguments_before = 2, .push_session = false, .position = 3},
         u"/cache/dir/a.bin",
         1},
        {{.name = "sub/b.bin", .arguments_before = 0, .push_session = false, .position = 1},
         u"/cache/dir/sub/b.bin",
         1},
        {{.name = "", .arguments_before = 1, .push_session = false, .position = 2}, u"/cache/dir", 1},
    };
    for (const PositionCase& c : cases) {
        SCOPED_TRACE(c.call.name);
        Call call{.name = c.call.name,
                  .arguments_before = c.call.arguments_before,
                  .push_session = c.call.push_session,
                  .position = c.call.position};
        ASSERT_EQ(run(call), 0) << error_;
        EXPECT_TRUE(call.built);
        EXPECT_EQ(call.path, c.path);
        EXPECT_EQ(call.pushed, c.pushed) << "the session's value stays on the stack";
    }
}

TEST_F(ScriptCachePath, NamesWithoutAPathLeaveTheOutputUntouched) {
    const std::string too_long(platform::kMaxPathUnits, 'x');
    for (const char* name : {"../a.bin", ".a", "a:b", "$a", too_long.c_str()}) {
        Call call{.name = name, .arguments_before = 0, .push_session = false, .position = 1};
        ASSERT_EQ(run(call), 0) << error_;
        EXPECT_FALSE(call.built) << name;
        EXPECT_EQ(call.path, u"untouched") << name;
    }
}

// A slot that holds an argument instead of the session is never read as one, nor is a "sess"
// that a script replaced: with a text, or with the address of a look-alike session whose cache
// directory is of the script's choosing.
TEST_F(ScriptCachePath, ASlotWithoutTheSessionRaisesAScriptError) {
    Call wrong_slot{.name = "a.bin", .arguments_before = 2, .push_session = false, .position = 2};
    EXPECT_NE(run(wrong_slot), 0);
    EXPECT_EQ(error_, "the global \"sess\" holds no session");

    ORVSESSION look_alike = session_;
    std::copy(std::begin(u"/elsewhere"), std::end(u"/elsewhere"), look_alike.cache_dir);
    const std::vector<std::pair<const char*, void (*)(lua_State*, ORVSESSION*)>> replacements = {
        {"a text", [](lua_State* state, ORVSESSION*) { lua_pushstring(state, "replaced"); }},
        {"another address",
         [](lua_State* state, ORVSESSION* other) { lua_pushlightuserdata(state, other); }},
    };
    for (const auto& [name, push] : replacements) {
        SCOPED_TRACE(name);
        push(L, &look_alike);
        lua_setglobal(L, "sess");
        Call replaced{.name = "a.bin", .arguments_before = 0, .push_session = true, .position = 0};
        EXPECT_NE(run(replaced), 0);
        EXPECT_EQ(error_, "the global \"sess\" holds no session");
    }
}

}  // namespace
