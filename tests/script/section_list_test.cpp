// The process-wide list of script critical sections, each named after its interpreter.
#include <gtest/gtest.h>

#include <future>
#include <new>
#include <thread>

#include "script/runtime_session.h"
#include "script/section_list.h"

namespace {

// Sections live in storage of their own, as inside script objects, because deleting them through
// the list destroys them in place.
struct SectionStorage {
    platform::CriticalSection* make() { return new (bytes) platform::CriticalSection; }
    alignas(platform::CriticalSection) unsigned char bytes[sizeof(platform::CriticalSection)];
};

// Names of two interpreters, as interpreter_identity gives them.
const int kInterpreterName = 0;
const int kOtherInterpreterName = 0;
const void* const kInterpreter = &kInterpreterName;
const void* const kOtherInterpreter = &kOtherInterpreterName;

class SectionList : public testing::Test {
protected:
    ~SectionList() override {
        vek_lua_delete_critical_sections(&runtime_.session, kInterpreter);
        vek_lua_delete_critical_sections(&runtime_.session, kOtherInterpreter);
    }

    // Three listed sections: first, second, third (the newest, at the head).
    void add_three() {
        for (int i = 0; i < 3; ++i) {
            sections_[i] = storage_[i].make();
            ASSERT_TRUE(vek_lua_add_critical_section(&runtime_.session, kInterpreter, sections_[i]));
        }
    }

    static int listed() {
        int count = 0;
        for (const SectionRecord* r = section_list_head(); r != nullptr; r = r->next) {
            ++count;
        }
        return count;
    }

    RuntimeSession runtime_;
    SectionStorage storage_[3];
    platform::CriticalSection* sections_[3] = {};
};

TEST_F(SectionList, AddsNewestFirstUnenteredThroughTheSessionAllocator) {
    const long before = CountingHost::allocations;
    add_three();
    EXPECT_EQ(CountingHost::allocations, before + 3);
    const SectionRecord* head = section_list_head();
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->section, sections_[2]);
    EXPECT_EQ(head->next->section, sections_[1]);
    EXPECT_EQ(head->next->next->section, sections_[0]);
    for (const SectionRecord* r = head; r != nullptr; r = r->next) {
        EXPECT_EQ(r->entered, 0);
    }
}

TEST_F(SectionList, AnAllocationRefusedListsNothing) {
    CountingHost::grants_left = 0;
    platform::CriticalSection* section = storage_[0].make();
    EXPECT_FALSE(vek_lua_add_critical_section(&runtime_.session, kInterpreter, section));
    EXPECT_EQ(section_list_head(), nullptr);
    section->~CriticalSection();
}

TEST_F(SectionList, MarkAndRemoveFindTheirSectionAndIgnoreOthers) {
    add_three();
    SectionStorage unlisted_storage;
    platform::CriticalSection* unlisted = unlisted_storage.make();

    vek_lua_mark_critical_section(sections_[1], 1);
    vek_lua_mark_critical_section(unlisted, 1);
    EXPECT_EQ(section_list_head()->next->entered, 1);
    EXPECT_EQ(section_list_head()->entered, 0);

    const long frees = CountingHost::frees;
    vek_lua_remove_critical_section(&runtime_.session, unlisted);
    EXPECT_EQ(listed(), 3);
    vek_lua_remove_critical_section(&runtime_.session, sections_[1]);
    EXPECT_EQ(listed(), 2);
    EXPECT_EQ(CountingHost::frees, frees + 1);
    EXPECT_EQ(section_list_head()->next->section, sections_[0]);
    unlisted->~CriticalSection();
    sections_[1]->~CriticalSection();
}

TEST_F(SectionList, LeavingReleasesEachMarkedSectionOnce) {
    add_three();
    sections_[0]->enter();
    sections_[0]->enter();
    vek_lua_mark_critical_section(sections_[0], 1);
    sections_[2]->enter();
    vek_lua_mark_critical_section(sections_[2], 1);

    vek_lua_leave_critical_sections();
    EXPECT_EQ(sections_[2]->depth(), 0u);
    // Entered twice, left once: still held.
    EXPECT_EQ(sections_[0]->depth(), 1u);
    for (const SectionRecord* r = section_list_head(); r != nullptr; r = r->next) {
        EXPECT_EQ(r->entered, 0);
    }
    sections_[0]->leave();
}

TEST_F(SectionList, LeavingSkipsASectionThatAnotherThreadHolds) {
    add_three();
    std::promise<void> held;
    std::promise<void> done;
    std::thread owner([&] {
        sections_[1]->enter();
        vek_lua_mark_critical_section(sections_[1], 1);
        held.set_value();
        done.get_future().wait();
        sections_[1]->leave();
    });
    held.get_future().wait();
    vek_lua_leave_critical_sections();
    EXPECT_EQ(section_list_head()->next->entered, 1);
    EXPECT_FALSE(sections_[1]->owned_by_current_thread());
    EXPECT_EQ(sections_[1]->depth(), 1u);
    done.set_value();
    owner.join();
}

TEST_F(SectionList, DeletingEmptiesTheListOfTheInterpretersSectionsAndFreesTheirRecords) {
    add_three();
    SectionStorage other_storage;
    platform::CriticalSection* other = other_storage.make();
    ASSERT_TRUE(vek_lua_add_critical_section(&runtime_.session, kOtherInterpreter, other));
    const long frees = CountingHost::frees;
    vek_lua_delete_critical_sections(&runtime_.session, kInterpreter);
    EXPECT_EQ(CountingHost::frees, frees + 3);
    ASSERT_EQ(listed(), 1) << "another interpreter's section stays";
    EXPECT_EQ(section_list_head()->section, other);
    other->enter();
    other->leave();
    vek_lua_delete_critical_sections(&runtime_.session, kOtherInterpreter);
    EXPECT_EQ(section_list_head(), nullptr);
}

}  // namespace
