// What the three record bindings share: registration, the one metatable of all light values,
// unknown keys, null records and key arguments.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "bindings_fixture.h"
#include "modules/crypt_module.h"
#include "modules/thread_module.h"
#include "script/live_records.h"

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

// Indexing goes through whichever metatable was set last, whose binding takes only a live record
// of its own kind.
TEST_F(Bindings, SessIndexesThroughWhicheverMetatableWasSetLast) {
    session_.app_id = 77;
    cell_.cell_id = 5;
    EXPECT_EQ(run("local function refusal(read) return select(2, pcall(read)) end"
                  " local before = sess.app_id"
                  " orvcell.convert(BEACON)"
                  " local cell_id = CELL.cell_id"
                  " local as_cell = refusal(function() return sess.app_id end)"
                  " orvbeacon.convert(12345)"
                  " local as_beacon = refusal(function() return CELL.cell_id end)"
                  " return before, cell_id, as_cell, as_beacon, BEACON.beacon_id,"
                  "   orvsession.get(sess, 'app_id')"),
              "77,5,test:1: bad argument #1 to '?' (not a live cell),"
              "test:1: bad argument #1 to '?' (not a live beacon),0,77");
}

// What a script could do with a light value taken for a record of another kind: write a cell's
// text past a small block, read a forged address out of the session as a cell's buffer, replace
// the session's callbacks with cell writes, read a beacon's text at a cell's address, allocate
// into the session. Each is refused, naming the argument, and no record changes.
TEST_F(Bindings, ALightValueIsTakenOnlyAsALiveRecordOfTheCallsKind) {
    struct Misuse {
        const char* use;
        const char* refusal;
    };
    const Misuse misuses[] = {
        {"orvcell.set(BLOCK, 'url', string.rep('u', 1000))", "#1 to 'set' (not a live cell)"},
        {"orvcell.get(sess, 'buffer')", "#1 to 'get' (not a live cell)"},
        {"orvcell.set(sess, 'cell_id', 0x41414141)", "#1 to 'set' (not a live cell)"},
        {"orvcell.set(sess, 'buffer', BLOCK)", "#1 to 'set' (not a live cell)"},
        {"orvcell.get(BEACON, 'cell_id')", "#1 to 'get' (not a live cell)"},
        {"orvcell.alloc_buffer(sess, 8)", "#1 to 'alloc_buffer' (not a live cell)"},
        {"orvcell.copy_buffer(BEACON, 'abc', 3)", "#1 to 'copy_buffer' (not a live cell)"},
        {"orvcell.free_buffer(BLOCK)", "#1 to 'free_buffer' (not a live cell)"},
        {"orvcell.share_buffer(CELL, sess)", "#2 to 'share_buffer' (not a live cell)"},
        {"orvcell.share_buffer(BLOCK, CELL)", "#1 to 'share_buffer' (not a live cell)"},
        {"orvbeacon.get(CELL, 'user_data')", "#1 to 'get' (not a live beacon)"},
        {"orvbeacon.get(orvbeacon.convert(BLOCK), 'beacon_id')", "#1 to 'get' (not a live beacon)"},
        {"orvbeacon.set(sess, 'user_data', 'text')", "#1 to 'set' (not a live beacon)"},
        {"orvsession.get(CELL, 'app_id')", "#1 to 'get' (not the live session)"},
        {"orvsession.set(BLOCK, 'session', 'text')", "#1 to 'set' (not the live session)"},
        {"orvcell.convert(CELL) sess.url = string.rep('u', 1000)", "#1 to '?' (not a live cell)"},
        {"orvcell.convert(CELL) return BLOCK.url", "#1 to '?' (not a live cell)"},
    };
    ASSERT_EQ(run("BLOCK = orvcell.alloc_buffer(OTHER, 8)"), "");
    const std::string block_before = block_bytes(other_cell_.buffer);
    const auto bytes_of = [](const auto& record) {
        return std::string(reinterpret_cast<const char*>(&record), sizeof record);
    };
    const std::string session_before = bytes_of(session_);
    const std::string internal_before = bytes_of(internal_);
    const std::string cell_before = bytes_of(cell_);
    const std::string beacon_before = bytes_of(beacon_);
    for (const Misuse& misuse : misuses) {
        SCOPED_TRACE(misuse.use);
        EXPECT_EQ(run(std::string("local ok, message = pcall(function() ") + misuse.use +
                      " end) return message"),
                  std::string("test:1: bad argument ") + misuse.refusal);
    }
    EXPECT_EQ(bytes_of(session_), session_before);
    EXPECT_EQ(bytes_of(internal_), internal_before);
    EXPECT_EQ(bytes_of(cell_), cell_before);
    EXPECT_EQ(bytes_of(beacon_), beacon_before);
    EXPECT_EQ(block_bytes(other_cell_.buffer), block_before);
    EXPECT_EQ(test_heap().allocations, 1);
    run("orvcell.free_buffer(OTHER)");
}

// A record stops being one when its owner forgets it, and is one only to the interpreter it was
// handed to.
TEST_F(Bindings, AForgottenOrForeignRecordIsRefused) {
    cell_.cell_id = 3;
    forget_live_record(&cell_);
    EXPECT_EQ(run("return select(2, pcall(orvcell.get, CELL, 'cell_id'))"),
              "bad argument #1 to '?' (not a live cell)");
    const lua_test::StatePointer other = lua_test::open_state();
    ASSERT_TRUE(remember_live_record(other.get(), &cell_, RecordKind::kCell));
    EXPECT_EQ(run("return select(2, pcall(orvcell.set, CELL, 'cell_id', 9))"),
              "bad argument #1 to '?' (not a live cell)");
    EXPECT_EQ(cell_.cell_id, 3);
    ASSERT_TRUE(remember_live_record(state_.get(), &cell_, RecordKind::kCell));
    EXPECT_EQ(run("return orvcell.get(CELL, 'cell_id')"), "3");
}

TEST_F(Bindings, WritesThroughTheMetatableReachTheRecord) {
    EXPECT_EQ(run("sess.app_id = 9 orvcell.convert(CELL) CELL.cell_id = 2.9 return CELL.cell_id"), "2");
    EXPECT_EQ(session_.app_id, 9u);
    EXPECT_EQ(cell_.cell_id, 2);
}

TEST_F(Bindings, ConvertGivesTheSameAddressAsALightValue) {
    EXPECT_EQ(run("return orvcell.convert(CELL) == CELL, orvbeacon.convert(BEACON) == BEACON,"
                  " orvcell.convert('not an address') == orvcell.convert(nil)"),
              "true,true,true");
    EXPECT_EQ(run("return type(orvcell.convert(nil)), orvbeacon.convert(7) == orvcell.convert({})"),
              "userdata,true");
}

// A full userdata of the record's kind, holding a whole record, as native code could make one.
void* push_full_record(lua_State* L, const char* metatable_name, std::size_t size, const char* global) {
    void* record = lua_newuserdata(L, size);
    std::memset(record, 0, size);
    luaL_getmetatable(L, metatable_name);
    lua_setmetatable(L, -2);
    lua_setglobal(L, global);
    return record;
}

TEST_F(Bindings, AFullUserdataIsARecordOnlyOfItsKindAndWholeSize) {
    lua_State* L = state_.get();
    auto* cell = static_cast<ORVCELL*>(push_full_record(L, "ORVCELL*", sizeof(ORVCELL), "FULL_CELL"));
    auto* beacon =
        static_cast<ORVBEACON*>(push_full_record(L, "ORVBEACON*", sizeof(ORVBEACON), "FULL_BEACON"));
    EXPECT_EQ(run("orvcell.set(FULL_CELL, 'cell_id', 7) orvbeacon.set(FULL_BEACON, 'beacon_id', 8)"
                  " return orvcell.get(FULL_CELL, 'cell_id'), orvbeacon.get(FULL_BEACON, 'beacon_id'),"
                  " orvcell.convert(FULL_CELL) == orvcell.convert(FULL_CELL)"),
              "7,8,true");
    EXPECT_EQ(cell->cell_id, 7);
    EXPECT_EQ(beacon->beacon_id, 8);
    lua_getglobal(L, "orvcell");
    lua_getfield(L, -1, "convert");
    lua_getglobal(L, "FULL_CELL");
    ASSERT_EQ(lua_pcall(L, 1, 1, 0), 0);
    EXPECT_EQ(lua_touserdata(L, -1), cell);
    lua_pop(L, 2);
}

// Objects of other kinds as their modules make them, and userdata of a kind but too small: none
// is a record, so get gives nil, set and the buffer functions leave it as it was, and convert
// gives the null address.
TEST_F(Bindings, AFullUserdataOfAnotherKindOrTooSmallIsNoRecord) {
    lua_State* L = state_.get();
    open_crypt_module(L);
    open_thread_module(L);
    push_full_record(L, "ORVCELL*", sizeof(ORVCELL) - 1, "SHORT_CELL");
    push_full_record(L, "ORVBEACON*", sizeof(ORVBEACON) - 1, "SHORT_BEACON");
    push_full_record(L, "ORVSESSION*", sizeof(ORVSESSION), "FULL_SESSION");
    push_full_record(L, "rc4*", sizeof(ORVSESSION), "BIG_FOREIGN");
    const std::vector<const char*> objects = {
        "crypt.rc4_start('key')", "crypt.md5_start()", "thread.create_event()", "SHORT_CELL",
        "SHORT_BEACON",           "FULL_SESSION",      "BIG_FOREIGN",           "newproxy(true)",
    };
    const std::vector<const char*> uses = {
        "orvcell.get(o, 'cell_id')",
        "orvcell.set(o, 'url', string.rep('u', 1000))",
        "orvcell.set(o, 'cell_id', 1)",
        "orvcell.set(o, 'buffer', o)",
        "orvcell.alloc_buffer(o, 8)",
        "orvcell.copy_buffer(o, 'abc', 3)",
        "orvcell.share_buffer(o, CELL)",
        "orvcell.free_buffer(o)",
        "orvbeacon.get(o, 'beacon_id')",
        "orvbeacon.set(o, 'beacon_id', 1)",
        "orvbeacon.set(o, 'user_data', 'text')",
        "orvsession.get(o, 'app_id')",
        "orvsession.get(o, 'session')",
        "orvsession.set(o, 'app_id', 1)",
        "orvsession.set(o, 'cache_dir', string.rep('d', 600))",
        "orvsession.set(o, 'server_time', 1)",
        "orvcell.convert(o) == orvcell.convert(nil) or 'an address'",
        "orvbeacon.convert(o) == orvbeacon.convert(nil) or 'an address'",
    };
    for (const char* object : objects) {
        ASSERT_EQ(run(std::string("OBJECT = ") + object), "") << object;
        lua_getglobal(L, "OBJECT");
        const auto* bytes = static_cast<const char*>(lua_touserdata(L, -1));
        const std::string before(bytes, lua_objlen(L, -1));
        lua_pop(L, 1);
        for (const char* use : uses) {
            SCOPED_TRACE(std::string(object) + ": " + use);
            const std::string result = run(std::string("local o = OBJECT return ") + use);
            EXPECT_TRUE(result == "nil" || result == "true" || result.empty()) << result;
            EXPECT_EQ(std::string(bytes, before.size()), before);
        }
    }
    EXPECT_EQ(test_heap().allocations, 0);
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
    const std::string source = std::string(row.module) + ".set" + arguments + ", 1) return " + row.module +
                               ".get" + arguments + ")";
    EXPECT_EQ(run(source), row.text);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&session_), sizeof session_), session_before);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&internal_), sizeof internal_), internal_before);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&cell_), sizeof cell_), cell_before);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&beacon_), sizeof beacon_), beacon_before);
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
