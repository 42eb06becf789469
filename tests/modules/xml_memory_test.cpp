// xml.parse when the C++ heap, which TinyXML's nodes come from, refuses an allocation: for every
// allocation of a parse in turn, the parse fails with the memory error and gives back every block
// it had, the partly built document included. This program replaces the global allocation
// functions to count and refuse them, so it holds no other tests.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "modules/xml_module.h"
#include "script/lua_test_state.h"

namespace {

std::atomic<long> g_live_blocks{0};
// Allocations still granted before every further one is refused; negative for no limit.
std::atomic<long> g_grants_left{-1};

void* counted_allocation(std::size_t size) {
    if (g_grants_left.load() == 0) {
        return nullptr;
    }
    if (g_grants_left.load() > 0) {
        --g_grants_left;
    }
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block != nullptr) {
        ++g_live_blocks;
    }
    return block;
}

void counted_release(void* block) noexcept {
    if (block != nullptr) {
        --g_live_blocks;
        std::free(block);
    }
}

}  // namespace

void* operator new(std::size_t size) {
    if (void* block = counted_allocation(size)) {
        return block;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return counted_allocation(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return counted_allocation(size); }
void operator delete(void* block) noexcept { counted_release(block); }
void operator delete[](void* block) noexcept { counted_release(block); }
void operator delete(void* block, std::size_t) noexcept { counted_release(block); }
void operator delete[](void* block, std::size_t) noexcept { counted_release(block); }

namespace {

// A document of many elements, attributes, texts and comments, a few levels deep.
std::string document() {
    std::string text = "<?xml version='1.0'?><root kind='test'>";
    for (int item = 0; item < 40; ++item) {
        text += "<item n='" + std::to_string(item) + "' k='v'><!-- c --><a><b>text " +
                std::to_string(item) + " &amp; more</b></a>tail</item>";
    }
    return text + "</root>";
}

TEST(XmlMemory, EveryRefusedAllocationFailsTheParseAndLeavesNoBlockBehind) {
    lua_test::StatePointer state = lua_test::open_state();
    lua_State* L = state.get();
    open_xml_module(L);
    const std::string text = document();
    lua_pushlstring(L, text.data(), text.size());
    lua_setglobal(L, "text");
    // The interpreter's own memory is not the C++ heap's; only TinyXML and the module's own
    // copies are counted.
    constexpr long kMostAllocationsExpected = 100000;
    long granted = 0;
    for (;; ++granted) {
        ASSERT_LT(granted, kMostAllocationsExpected);
        lua_getglobal(L, "xml");
        lua_getfield(L, -1, "parse");
        lua_getglobal(L, "text");
        const long before = g_live_blocks.load();
        g_grants_left = granted;
        const int status = lua_pcall(L, 1, 1, 0);
        g_grants_left = -1;
        const bool refused = status != 0 && std::strcmp(lua_tostring(L, -1), "not enough memory") == 0;
        ASSERT_TRUE(status == 0 || refused) << lua_tostring(L, -1) << " after " << granted;
        lua_settop(L, 0);
        lua_gc(L, LUA_GCCOLLECT, 0);
        EXPECT_EQ(g_live_blocks.load(), before) << "after " << granted << " allocations";
        if (status == 0) {
            break;
        }
    }
    EXPECT_GT(granted, 100) << "the document takes many allocations";
}

}  // namespace
