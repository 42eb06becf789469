#include "script/section_list.h"

#include "sdk/memory.h"

namespace {

SectionRecord* g_head = nullptr;

SectionRecord* find(platform::CriticalSection* section) {
    for (SectionRecord* record = g_head; record != nullptr; record = record->next) {
        if (record->section == section) {
            return record;
        }
    }
    return nullptr;
}

}  // namespace

bool vek_lua_add_critical_section(ORVSESSION* session, platform::CriticalSection* section) {
    auto* record = static_cast<SectionRecord*>(sdk_alloc(session, sizeof(SectionRecord)));
    if (record == nullptr) {
        return false;
    }
    *record = SectionRecord{section, 0, g_head};
    g_head = record;
    return true;
}

void vek_lua_mark_critical_section(platform::CriticalSection* section, int32_t entered) {
    if (SectionRecord* record = find(section)) {
        record->entered = entered;
    }
}

void vek_lua_remove_critical_section(ORVSESSION* session, platform::CriticalSection* section) {
    for (SectionRecord** link = &g_head; *link != nullptr; link = &(*link)->next) {
        if ((*link)->section == section) {
            SectionRecord* record = *link;
            *link = record->next;
            sdk_free(session, record);
            return;
        }
    }
}

void vek_lua_leave_critical_sections() {
    for (SectionRecord* record = g_head; record != nullptr; record = record->next) {
        // Only the owner writes the mark, so asking about ownership first keeps this thread from
        // reading a mark that another thread's enter or leave is writing.
        if (record->section->owned_by_current_thread() && record->entered == 1 && record->section->leave()) {
            record->entered = 0;
        }
    }
}

void vek_lua_delete_critical_sections(ORVSESSION* session) {
    SectionRecord* record = g_head;
    g_head = nullptr;
    while (record != nullptr) {
        SectionRecord* next = record->next;
        record->section->~CriticalSection();
        sdk_free(session, record);
        record = next;
    }
}

const SectionRecord* section_list_head() { return g_head; }
