// A free while the heap refuses room for one more request, as a long session on a 32-bit game's
// crowded address space may see. This program replaces the allocation functions of over-aligned
// types, which the pending requests' storage uses, to refuse them on demand, so it holds no other
// tests.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <ostream>
#include <string>
#include <vector>

#include "support/case_name.h"
#include "wrapper_fixture.h"

namespace {

std::atomic<bool> g_refusing{false};

void* aligned_block(std::size_t size, std::align_val_t alignment) noexcept {
    if (g_refusing.load()) return nullptr;
    const auto align = static_cast<std::size_t>(alignment);
    void* raw = std::malloc(size + align + sizeof(void*));
    if (raw == nullptr) return nullptr;
    const std::uintptr_t address =
        (reinterpret_cast<std::uintptr_t>(raw) + sizeof(void*) + align - 1) & ~(align - 1);
    reinterpret_cast<void**>(address)[-1] = raw;
    return reinterpret_cast<void*>(address);
}

void release_aligned(void* block) noexcept {
    if (block != nullptr) std::free(static_cast<void**>(block)[-1]);
}

void* aligned_or_throw(std::size_t size, std::align_val_t alignment) {
    if (void* block = aligned_block(size, alignment)) return block;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size, std::align_val_t alignment) {
    return aligned_or_throw(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return aligned_or_throw(size, alignment);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return aligned_block(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return aligned_block(size, alignment);
}
void operator delete(void* block, std::align_val_t) noexcept { release_aligned(block); }
void operator delete[](void* block, std::align_val_t) noexcept { release_aligned(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { release_aligned(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { release_aligned(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept {
    release_aligned(block);
}
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept {
    release_aligned(block);
}

namespace {

using ::testing::ElementsAre;

class FreeWithoutRoom : public WrapperFixture {
protected:
    void SetUp() override { start_session(); }
    void TearDown() override { g_refusing = false; }
};

// Other cells' tracks waiting behind their loads take every spare node the requests' storage has;
// the cell's free must still be queued and wait, or the content would reach a game that let go
// of the cell, and it takes the place of the cell's own track.
TEST_F(FreeWithoutRoom, StillWaitsForTheCellsLoadAndReleasesTheCell) {
    WrapperCell* cell = occupy_worker("A");
    std::vector<WrapperCell*> others;
    for (int other = 0; other < 1000; ++other)
        others.push_back(game().Create(nullptr, nullptr, 0, nullptr));
    g_refusing = true;
    // More than one block of the requests' storage holds, whatever its size.
    for (WrapperCell* other : others) game().Track(other);
    game().Track(cell);
    free_waiting_for_the_held_load(cell);
    g_refusing = false;
    loaded_cell("marker");
    std::vector<std::string> of_a_and_marker;
    for (const std::string& line : history_after("load A")) {
        if (line.find(" A") != std::string::npos || line.find("mark") != std::string::npos)
            of_a_and_marker.push_back(line);
    }
    EXPECT_THAT(of_a_and_marker,
                ElementsAre("ready A bik", "free_content A", "mark freed", "select marker",
                            "selected marker", "load marker", "ready marker bik", "free_content marker"));
    for (WrapperCell* other : others) game().Free(other);
}

struct SessionCase {
    const char* name;
    std::vector<std::string> queued;
    std::vector<std::string> served;
};

void PrintTo(const SessionCase& c, std::ostream* out) { *out << c.name; }

class SessionWithoutRoom : public FreeWithoutRoom, public ::testing::WithParamInterface<SessionCase> {};

// The cell's tracks during its load would fill the storage if they piled up; the session's
// requests behind a restart must be served all the same.
TEST_P(SessionWithoutRoom, KeepsEveryStartAndStop) {
    WrapperCell* cell = occupy_worker("A");
    g_refusing = true;
    for (int frame = 0; frame < 1000; ++frame) game().Track(cell);
    queue_session_requests(GetParam().queued);
    g_refusing = false;
    release_worker();
    expect_served_after("free_content A", GetParam().served);
}

INSTANTIATE_TEST_SUITE_P(
    Restart, SessionWithoutRoom,
    ::testing::Values(SessionCase{"StartBehindAStop",
                                  {"stop", "start"},
                                  {"track A", "stop", "start", "refresh_cache 30"}},
                      SessionCase{"StopBehindARestart",
                                  {"stop", "start", "stop"},
                                  {"track A", "stop", "start", "refresh_cache 30", "stop"}},
                      SessionCase{"SendBehindARestart",
                                  {"stop", "start", "send"},
                                  {"track A", "stop", "start", "refresh_cache 30", "commit", "send"}}),
    test_support::ByCaseName());

}  // namespace
