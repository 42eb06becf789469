// What the three record bindings share: registration, the one metatable of all light values,
// unknown keys, null records and key arguments.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "bindings_fixture.h"

namespace bindings_test {
namespace {

using testing::HasSubstr;

TEST_F(Bindings, MetatablesIndexWithTheModulesFunctions) {
    EXPECT_EQ(run("local registry = debug.getregistry()"
                  " local function bound(name, module)"
                  "   local meta = registry[name]"
                  "   return meta.__index == module.get and meta.__newindex == module.set"
                  " end"
                  " return bound('ORVCELL*', orvcell), bound('ORVBEACON*', orvbeacon),"
                  "   bound('ORVSESSION*', orvsession)"),
              "true,true,true");
}

TEST_F(Bindings, SessIndexesThroughWhicheverMetatableWasSetLast) {
    session_.app_id = 77;
    cell_.cell_id = 5;
    EXPECT_EQ(run("local before = sess.app_id"
                  " orvcell.convert(BEACON)"
                  " local as_cell, cell_id = sess.app_id, CELL.cell_id"
                  " orvbeacon.convert(12345)"
                  " return before, as_cell, cell_id, sess.app_id, orvsession.get(sess, 'app_id')"),
              "77,<ORVCELL.app_id:Unknown>,5,<ORVBEACON.app_id:Unknown>,77");
}

TEST_F(Bindings, WritesThroughTheMetatableReachTheRecord) {
    EXPECT_EQ(run("sess.app_id = 9 orvcell.convert(CELL) CELL.cell_id = 2.9 return CELL.cell_id"),
              "2");
    EXPECT_EQ(session_.app_id, 9u);
    EXPECT_EQ(cell_.cell_id, 2);
}

TEST_F(Bindings, ConvertGivesTheSameAddressAsALightValue) {
    EXPECT_EQ(run("return orvcell.convert(CELL) == CELL, orvbeacon.convert(BEACON) == BEACON"),
              "true,true");
    lua_State* L = state_.get();
    const std::vector<const char*> modules = {"orvcell", "orvbeacon"};
    for (const char* module : modules) {
        lua_getglobal(L, module);
        lua_getfield(L, -1, "convert");
        void* full = lua_newuserdata(L, 8);
        ASSERT_EQ(lua_pcall(L, 1, 1, 0), 0);
        EXPECT_EQ(lua_type(L, -1), LUA_TLIGHTUSERDATA) << module;
        EXPECT_EQ(lua_touserdata(L, -1), full) << module;
        lua_getfield(L, -2, "convert");
        lua_pushstring(L, "not an address");
        ASSERT_EQ(lua_pcall(L, 1, 1, 0), 0);
        EXPECT_EQ(lua_type(L, -1), LUA_TLIGHTUSERDATA) << module;
        EXPECT_EQ(lua_touserdata(L, -1), nullptr) << module;
        lua_pop(L, 3);
    }
}

struct UnknownKey {
    const char* module;
    const char* record;
    std::string key;
    std::string text;
};

std::ostream& operator<<(std::ostream& out, const UnknownKey& row) {
    return out << row.module << " " << row.key;
}

class KeysWithoutWrites : public Bindings, public testing::WithParamInterface<UnknownKey> {};

TEST_P(KeysWithoutWrites, ReadAsTheyAreAndChangeNoRecord) {
    const UnknownKey& row = GetParam();
    std::memset(&session_, 0x11, offsetof(ORVSESSION, notify_cache_callback));
    std::memset(&cell_, 0x22, offsetof(ORVCELL, buffer));
    const std::string session_before(reinterpret_cast<const char*>(&session_), sizeof session_);
    const std::string internal_before(reinterpret_cast<const char*>(&internal_), sizeof internal_);
    const std::string cell_before(reinterpret_cast<const char*>(&cell_), sizeof cell_);
    const std::string beacon_before(reinterpret_cast<const char*>(&beacon_), sizeof beacon_);
    const std::string arguments = std::string("(") + row.record + ", '" + row.key + "'";
    const std::string source = std::string(row.module) + ".set" + arguments + ", 1) return " +
                               row.module + ".get" + arguments + ")";
    EXPECT_EQ(run(source), row.text);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&session_), sizeof session_),
              session_before);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&internal_), sizeof internal_),
              internal_before);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&cell_), sizeof cell_), cell_before);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&beacon_), sizeof beacon_),
              beacon_before);
}

INSTANTIATE_TEST_SUITE_P(
    UnknownAndReadOnly, KeysWithoutWrites,
    testing::Values(
        UnknownKey{"orvcell", "CELL", "bogus", "<ORVCELL.bogus:Unknown>"},
        UnknownKey{"orvcell", "CELL", "Cell_ID", "<ORVCELL.Cell_ID:Unknown>"},
        UnknownKey{"orvcell", "CELL", "cell_id ", "<ORVCELL.cell_id :Unknown>"},
        UnknownKey{"orvcell", "CELL", std::string(100, 'k'), "<ORVCELL." + std::string(70, 'k')},
        UnknownKey{"orvbeacon", "BEACON", "app_id", "<ORVBEACON.app_id:Unknown>"},
        UnknownKey{"orvsession", "sess", "cell_id", "<ORVSESSION.cell_id:Unknown>"},
        UnknownKey{"orvsession", "sess", "script_filename", "<ORVSESSION.script_filename:Unknown>"},
        UnknownKey{"orvsession", "sess", "sdk_version", std::string(64, '\x11')},
        UnknownKey{"orvsession", "sess", "client_key", ""}));

TEST_F(Bindings, NullRecordsReadNilAndTakeNothing) {
    for (const char* module : {"orvcell", "orvbeacon", "orvsession"}) {
        EXPECT_EQ(run(std::string("local m = ") + module +
                      " m.set(nil, 'cell_id', 1) m.set(3, 'beacon_id', 1) m.set('x', 'app_id', 1)"
                      " return m.get(nil, 'cell_id'), m.get(7, 'beacon_id'), m.get({}, 'app_id'),"
                      " m.get(false, 'bogus')"),
                  "nil,nil,nil,nil")
            << module;
    }
}

TEST_F(Bindings, KeysMustBeText) {
    for (const char* module : {"orvcell", "orvbeacon", "orvsession"}) {
        const std::string prefix = std::string("return ") + module;
        EXPECT_THAT(run(prefix + ".get(CELL, {})"), HasSubstr("bad argument #2")) << module;
        EXPECT_THAT(run(prefix + ".set(CELL, nil, 1)"), HasSubstr("bad argument #2")) << module;
    }
    // A number is a text key.
    EXPECT_EQ(run("return orvcell.get(CELL, 1)"), "<ORVCELL.1:Unknown>");
}

}  // namespace
}  // namespace bindings_test
