// The cell binding: every field written and read back with its conversion, the text fields'
// padding and bounds, and the content buffers bounded by the blocks they were obtained as.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "bindings_fixture.h"

namespace bindings_test {
namespace {

using testing::HasSubstr;

class CellFields : public Bindings, public testing::WithParamInterface<FieldCase> {};

TEST_P(CellFields, ReadBackWhatTheFieldKept) {
    std::strcpy(cell_.content_filename, "old.bik");
    std::strcpy(cell_.url, "http://old");
    const FieldCase& row = GetParam();
    EXPECT_EQ(set_then_get("orvcell", "CELL", row), row.read_back);
}

INSTANTIATE_TEST_SUITE_P(
    Conversions, CellFields,
    testing::Values(FieldCase{"cell_id", "2.9", "2"}, FieldCase{"cell_id", "-3.9", "-3"},
                    FieldCase{"cell_id", "2^31", "-2147483648"}, FieldCase{"cell_id", "2^32 + 5", "5"},
                    FieldCase{"cell_id", "'12'", "12"}, FieldCase{"cell_id", "'twelve'", "0"},
                    FieldCase{"cell_id", "{}", "0"}, FieldCase{"result", "3.9", "3"},
                    FieldCase{"content_id", "2^31", "-2147483648"}, FieldCase{"content_id", "-7.5", "-7"},
                    FieldCase{"content_size", "-1", "4294967295"}, FieldCase{"content_size", "3.9", "3"},
                    FieldCase{"deflection", "-3.9", "-3"}, FieldCase{"min_time", "-1", "4294967295"},
                    FieldCase{"min_size", "2.5", "2.5"}, FieldCase{"max_size", "0.1", "0.10000000149012"},
                    FieldCase{"count", "2^32 + 1", "1"}, FieldCase{"size", "2.5", "2.5"},
                    FieldCase{"angle", "-1e39", "-inf"}, FieldCase{"start", "-2^31 - 1", "2147483647"},
                    FieldCase{"content_filename", "string.rep('f', 100)", std::string(63, 'f')},
                    FieldCase{"content_filename", "42", "42"},
                    FieldCase{"content_filename", "'a\\0b'", "a"},
                    FieldCase{"content_filename", "{}", "old.bik"},
                    FieldCase{"url", "string.rep('u', 2000)", std::string(1023, 'u')},
                    FieldCase{"url", "true", "http://old"}));

TEST_F(Bindings, ContentIdKeepsTheLowBitsSignExtended) {
    cell_.content_id = INT64_C(0x100000005);
    EXPECT_EQ(run("return orvcell.get(CELL, 'content_id')"), "5");
    run("orvcell.set(CELL, 'content_id', 2^31 + 2^40)");
    EXPECT_EQ(cell_.content_id, INT64_C(-2147483648));
}

TEST_F(Bindings, PaddedTextsZeroTheirRestAndNeverWriteTheLastByte) {
    std::memset(cell_.content_filename, 'X', sizeof cell_.content_filename);
    std::memset(cell_.url, 'X', sizeof cell_.url);
    // Read while no terminator is there: bounded by the field.
    EXPECT_EQ(run("return orvcell.get(CELL, 'content_filename')"), std::string(64, 'X'));
    run("orvcell.set(CELL, 'content_filename', 'ab') orvcell.set(CELL, 'url', 'c')");
    EXPECT_EQ(std::string(cell_.content_filename, 64), std::string("ab").append(61, '\0').append("X"));
    EXPECT_EQ(std::string(cell_.url, 1024), std::string("c").append(1022, '\0').append("X"));
}

TEST_F(Bindings, TheBufferFieldHoldsAnAddressOrNull) {
    EXPECT_EQ(run("return orvcell.get(CELL, 'buffer')"), "nil");
    EXPECT_EQ(run("orvcell.set(CELL, 'buffer', OTHER) return orvcell.get(CELL, 'buffer') == OTHER"),
              "true");
    EXPECT_EQ(cell_.buffer, &other_cell_);
    run("orvcell.set(CELL, 'buffer', 5)");
    EXPECT_EQ(cell_.buffer, nullptr);
    lua_State* L = state_.get();
    void* full = lua_newuserdata(L, 4);
    lua_setglobal(L, "FULL");
    run("orvcell.set(CELL, 'buffer', FULL)");
    EXPECT_EQ(cell_.buffer, full);
}

TEST_F(Bindings, AllocBufferStoresAFreshBlockAndKeepsTheEarlierOne) {
    cell_.content_size = 99;
    EXPECT_EQ(run("FIRST = orvcell.alloc_buffer(CELL, 8)"
                  " return FIRST == orvcell.get(CELL, 'buffer'), orvcell.get(CELL, 'content_size')"),
              "true,99");
    void* first = cell_.buffer;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(test_heap().live.at(first), 8u);
    run("orvcell.alloc_buffer(CELL, 3)");
    EXPECT_NE(cell_.buffer, first);
    EXPECT_EQ(test_heap().live.size(), 2u);
    EXPECT_EQ(run("orvcell.free_buffer(CELL) orvcell.set(CELL, 'buffer', FIRST)"
                  " orvcell.free_buffer(CELL) return orvcell.get(CELL, 'buffer')"),
              "nil");
    EXPECT_EQ(test_heap().releases, 2);
}

TEST_F(Bindings, AllocBufferOnExhaustedMemoryGivesTheNullAddress) {
    test_heap().exhausted = true;
    cell_.buffer = &other_cell_;
    EXPECT_EQ(run("local block = orvcell.alloc_buffer(CELL, 8)"
                  " return type(block), block == orvcell.convert(nil),"
                  " orvcell.get(CELL, 'buffer')"),
              "userdata,true,nil");
    EXPECT_EQ(cell_.buffer, nullptr);
}

TEST_F(Bindings, BufferFunctionsOnANullCellDoNothing) {
    EXPECT_EQ(run("return orvcell.alloc_buffer(nil, 8), orvcell.copy_buffer(7, 'abc', 3),"
                  " orvcell.share_buffer('cell', OTHER), orvcell.free_buffer({})"),
              "nil,nil,nil");
    EXPECT_EQ(test_heap().allocations, 0);
}

struct CopyCase {
    int block_size;
    const char* text;    // a Lua expression
    const char* length;  // a Lua expression
    std::string block_after;
};

std::ostream& operator<<(std::ostream& out, const CopyCase& row) {
    return out << row.block_size << "-byte block, " << row.text << ", length " << row.length;
}

class BufferCopies : public Bindings, public testing::WithParamInterface<CopyCase> {};

TEST_P(BufferCopies, StopAtTheStringAndAtTheBlock) {
    const CopyCase& row = GetParam();
    ASSERT_EQ(run("orvcell.alloc_buffer(CELL, " + std::to_string(row.block_size) + ")"), "");
    ASSERT_EQ(run(std::string("orvcell.copy_buffer(CELL, ") + row.text + ", " + row.length + ")"), "");
    EXPECT_EQ(block_bytes(cell_.buffer), row.block_after);
    // The release checks that nothing was written past the block.
    run("orvcell.free_buffer(CELL)");
}

INSTANTIATE_TEST_SUITE_P(
    Bounds, BufferCopies,
    testing::Values(CopyCase{8, "'abcdef'", "4", "abcd...."}, CopyCase{8, "'abc'", "6", "abc....."},
                    CopyCase{4, "'abcdefgh'", "8", "abcd"}, CopyCase{4, "'abcdefgh'", "2^32 + 2", "abcd"},
                    CopyCase{8, "'ab'", "2.9", "ab......"}, CopyCase{8, "'xy'", "-1", "........"},
                    CopyCase{8, "'xy'", "0", "........"},
                    CopyCase{8, "'a\\0b'", "3", std::string("a\0b.....", 8)},
                    CopyCase{0, "'abc'", "3", ""}));

TEST_F(Bindings, CopiesAndReleasesLeaveForeignBlocksAlone) {
    lua_State* L = state_.get();
    auto* foreign = static_cast<char*>(lua_newuserdata(L, 8));
    std::memcpy(foreign, "........", 8);
    lua_setglobal(L, "FOREIGN");
    EXPECT_EQ(run("orvcell.set(CELL, 'buffer', FOREIGN) orvcell.copy_buffer(CELL, 'abc', 3)"
                  " orvcell.free_buffer(CELL) return orvcell.get(CELL, 'buffer')"),
              "nil");
    EXPECT_EQ(std::string(foreign, 8), "........");
    EXPECT_EQ(test_heap().releases, 0);
}

TEST_F(Bindings, ASharedBlockIsReleasedOnce) {
    run("orvcell.alloc_buffer(CELL, 4) orvcell.share_buffer(OTHER, CELL)");
    ASSERT_NE(cell_.buffer, nullptr);
    EXPECT_EQ(other_cell_.buffer, cell_.buffer);
    run("orvcell.copy_buffer(OTHER, 'ab', 2)");
    EXPECT_EQ(block_bytes(cell_.buffer), "ab..");
    run("orvcell.free_buffer(CELL)");
    EXPECT_EQ(test_heap().releases, 1);
    EXPECT_EQ(cell_.buffer, nullptr);
    EXPECT_NE(other_cell_.buffer, nullptr) << "the sharing cell keeps its address until set";
    // The released block takes no copy and no second release.
    EXPECT_EQ(run("orvcell.copy_buffer(OTHER, 'abcd', 4) orvcell.free_buffer(OTHER)"
                  " return orvcell.get(OTHER, 'buffer')"),
              "nil");
    EXPECT_EQ(test_heap().releases, 1);
}

// The buffer is what the game's ready callback reads content_size bytes from: an address the
// library did not allocate as a block (the session, another cell, a collectable userdata, a
// released block) would have the game read wherever a script points it. Only a live block or nil
// may be stored. Fails today: set takes any light or full userdata's address.
TEST_F(Bindings, DISABLED_TheBufferFieldTakesOnlyALiveBlock) {
    lua_State* L = state_.get();
    lua_newuserdata(L, 4);
    lua_setglobal(L, "FULL");
    ASSERT_EQ(run("RELEASED = orvcell.alloc_buffer(OTHER, 4) orvcell.free_buffer(OTHER)"), "");
    const char* const foreign[] = {"sess", "OTHER", "FULL", "RELEASED"};
    for (const char* value : foreign) {
        SCOPED_TRACE(value);
        cell_.buffer = nullptr;
        EXPECT_THAT(run(std::string("return select(2, pcall(orvcell.set, CELL, 'buffer', ") + value + "))"),
                    HasSubstr("bad argument #3"));
        EXPECT_EQ(cell_.buffer, nullptr);
    }
}

TEST_F(Bindings, FreeBufferOnANullBufferDoesNothing) {
    EXPECT_EQ(run("orvcell.free_buffer(CELL) return orvcell.get(CELL, 'buffer')"), "nil");
    EXPECT_EQ(test_heap().releases, 0);
}

TEST_F(Bindings, BufferFunctionsCheckTheirArguments) {
    EXPECT_THAT(run("orvcell.alloc_buffer(CELL, 'many')"), HasSubstr("bad argument #2"));
    EXPECT_THAT(run("orvcell.copy_buffer(CELL, {}, 1)"), HasSubstr("bad argument #2"));
    EXPECT_THAT(run("orvcell.copy_buffer(CELL, 'abc')"), HasSubstr("bad argument #3"));
}

}  // namespace
}  // namespace bindings_test
