// A session, its internal state, two cells and a beacon, reachable from scripts on a state of the
// library's interpreter with the three record bindings open and "sess" published. Content blocks
// come from a recording heap behind the session's allocation callbacks.
#ifndef CORVANE_TESTS_MODULES_BINDINGS_FIXTURE_H
#define CORVANE_TESTS_MODULES_BINDINGS_FIXTURE_H

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <ostream>
#include <string>

#include "corvane/records.h"
#include "script/lua_test_state.h"

namespace bindings_test {

// Every block carries guard bytes behind it, checked when it is released, and starts filled with
// kFreshByte so that copies into it show.
struct TestHeap {
    static constexpr unsigned char kFreshByte = '.';
    std::map<const void*, uint32_t> live;
    int allocations = 0;
    int releases = 0;
    // Releases of blocks that were not live, and blocks whose guard was overwritten.
    int faults = 0;
    bool exhausted = false;
};

TestHeap& test_heap();

// The block's bytes; the block must be live.
std::string block_bytes(const void* block);

// A field written through a binding's set and read back through its get.
struct FieldCase {
    const char* key;
    const char* value;  // a Lua expression
    std::string read_back;
};

std::ostream& operator<<(std::ostream& out, const FieldCase& row);

class Bindings : public testing::Test {
protected:
    Bindings();
    ~Bindings() override;

    // Runs source with the globals CELL, OTHER and BEACON holding the records' addresses: its
    // results joined by ",", or "error: " and the message.
    std::string run(const std::string& source);
    // Runs <module>.set(<record>, key, value) and returns what <module>.get then reads.
    std::string set_then_get(const char* module, const char* record, const FieldCase& row);

    ORVSESSION session_{};
    ORVINTERNAL internal_{};
    ORVCELL cell_{};
    ORVCELL other_cell_{};
    ORVBEACON beacon_{};
    lua_test::StatePointer state_;
};

}  // namespace bindings_test

#endif
