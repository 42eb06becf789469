#include "bindings_fixture.h"

#include <cstdlib>
#include <cstring>

#include "modules/orvbeacon_module.h"
#include "modules/orvcell_module.h"
#include "modules/orvsession_module.h"
#include "script/live_records.h"
#include "script/session_global.h"

namespace bindings_test {

namespace {

constexpr std::size_t kGuardSize = 16;
constexpr unsigned char kGuardByte = 0xA5;

void* heap_alloc(uint32_t size) {
    TestHeap& heap = test_heap();
    if (heap.exhausted) {
        return nullptr;
    }
    auto* block = static_cast<unsigned char*>(std::malloc(size + kGuardSize));
    std::memset(block, TestHeap::kFreshByte, size);
    std::memset(block + size, kGuardByte, kGuardSize);
    heap.live[block] = size;
    ++heap.allocations;
    return block;
}

void heap_free(void* block) {
    TestHeap& heap = test_heap();
    const auto found = heap.live.find(block);
    if (found == heap.live.end()) {
        ++heap.faults;
        return;
    }
    const auto* guard = static_cast<const unsigned char*>(block) + found->second;
    for (std::size_t index = 0; index < kGuardSize; ++index) {
        if (guard[index] != kGuardByte) {
            ++heap.faults;
            break;
        }
    }
    heap.live.erase(found);
    ++heap.releases;
    std::free(block);
}

// As the session's calls hand over cells and a host hands over a beacon.
void set_address(lua_State* L, const char* name, void* address, RecordKind kind) {
    EXPECT_TRUE(remember_live_record(L, address, kind));
    lua_pushlightuserdata(L, address);
    lua_setglobal(L, name);
}

}  // namespace

TestHeap& test_heap() {
    static TestHeap heap;
    return heap;
}

std::string block_bytes(const void* block) {
    return {static_cast<const char*>(block), test_heap().live.at(block)};
}

Bindings::Bindings() : state_(lua_test::open_state()) {
    test_heap() = TestHeap{};
    session_.alloc_callback = heap_alloc;
    session_.free_callback = heap_free;
    session_.internal = &internal_;
    lua_State* L = state_.get();
    const int top = lua_gettop(L);
    open_orvcell_module(L);
    open_orvbeacon_module(L);
    open_orvsession_module(L);
    EXPECT_EQ(lua_gettop(L), top) << "an opener left something on the stack";
    publish_session(L, &session_);
    set_address(L, "CELL", &cell_, RecordKind::kCell);
    set_address(L, "OTHER", &other_cell_, RecordKind::kCell);
    set_address(L, "BEACON", &beacon_, RecordKind::kBeacon);
}

Bindings::~Bindings() {
    for (const void* record : {static_cast<const void*>(&cell_), static_cast<const void*>(&other_cell_),
                               static_cast<const void*>(&beacon_)}) {
        forget_live_record(record);
    }
    const TestHeap& heap = test_heap();
    EXPECT_EQ(heap.faults, 0) << "a block was released twice, unknown, or written past its end";
    EXPECT_TRUE(heap.live.empty()) << heap.live.size() << " content blocks left unreleased";
    for (const auto& [block, size] : heap.live) {
        std::free(const_cast<void*>(block));
    }
}

std::ostream& operator<<(std::ostream& out, const FieldCase& row) {
    return out << row.key << " = " << row.value;
}

std::string Bindings::run(const std::string& source) { return lua_test::run_source(state_.get(), source); }

std::string Bindings::set_then_get(const char* module, const char* record, const FieldCase& row) {
    return run(std::string(module) + ".set(" + record + ", '" + row.key + "', " + row.value + ") return " +
               module + ".get(" + record + ", '" + row.key + "')");
}

}  // namespace bindings_test
