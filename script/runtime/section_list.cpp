#include "script/section_list.h"

#include <mutex>

#include "core/memory.h"

namespace {

// Interpreters change the list from threads of their own: a stopped session's interpreter closes
// on the script thread that outlived it while the next session's script makes sections.
std::mutex g_mutex;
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

bool vek_lua_add_critical_section(ORVSESSION* session, const void* interpreter,
                                  platform::CriticalSection* section) {
    auto* record = static_cast<SectionRecord*>(sdk_alloc(session, sizeof(SectionRecord)));
    if (record == nullptr) {
        return false;
    }
    const std::lock_guard<std::mutex> guard(g_mutex);
    *record = SectionRecord{section, 0, interpreter, g_head};
    g_head = record;
    return true;
}

void vek_lua_mark_critical_section(platform::CriticalSection* section, int32_t entered) {
    const std::lock_guard<std::mutex> guard(g_mutex);
    if (SectionRecord* record = find(section)) {
        record->entered = entered;
    }
}

void vek_lua_remove_critical_section(ORVSESSION* session, platform::CriticalSection* section) {
    SectionRecord* removed = nullptr;
    {
        const std::lock_guard<std::mutex> guard(g_mutex);
        for (SectionRecord** link = &g_head; *link != nullptr; link = &(*link)->next) {
            if ((*link)->section == section) {
                removed = *link;
                *link = removed->next;
                break;
            }
        }
    }
    if (removed != nullptr) {
        sdk_free(session, removed);
    }
}

void vek_lua_leave_critical_sections() {
    const std::lock_guard<std::mutex> guard(g_mutex);
    for (SectionRecord* record = g_head; record != nullptr; record = record->next) {
        // Only the owner writes the mark, so asking about ownership first keeps this thread from
        // reading a mark that another thread's enter or leave is writing.
        if (record->section->owned_by_current_thread() && record->entered == 1 &&
            record->section->leave()) {
            record->entered = 0;
        }
    }
}

void vek_lua_delete_critical_sections(ORVSESSION* session, const void* interpreter) {
    SectionRecord* deleted = nullptr;
    {
        const std::lock_guard<std::mutex> guard(g_mutex);
        for (SectionRecord** link = &g_head; *link != nullptr;) {
            SectionRecord* record = *link;
            if (record->interpreter == interpreter) {
                *link = record->next;
                record->next = deleted;
                deleted = record;
            } else {
                link = &record->next;
            }
        }
    }
    while (deleted != nullptr) {
        SectionRecord* next = deleted->next;
        deleted->section->~CriticalSection();
        sdk_free(session, deleted);
        deleted = next;
    }
}

const SectionRecord* section_list_head() { return g_head; }
