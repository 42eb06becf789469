// The process-wide list of the critical sections that scripts created, newest first, so that the
// runtime can leave them after a failed script call and delete them when their interpreter closes.
// Each record names the interpreter that made the section (interpreter_identity): a stopped
// session's interpreter may close late, on a script thread that outlived the stop, while the next
// session's interpreter already has sections of its own. The list has a lock of its own.
#ifndef CORVANE_SCRIPT_SECTION_LIST_H
#define CORVANE_SCRIPT_SECTION_LIST_H

#include <cstdint>

#include "corvane/records.h"
#include "platform/sync.h"

struct SectionRecord {
    platform::CriticalSection* section;
    int32_t entered;  // 1 after an enter, 0 after a leave or when never entered
    const void* interpreter;
    SectionRecord* next;
};

// Puts a record with entered 0 at the head; the record comes from the session's allocation rule.
// False, and the section is not listed, when that memory is refused.
bool vek_lua_add_critical_section(ORVSESSION* session, const void* interpreter,
                                  platform::CriticalSection* section);
// Sets entered on the first record of the section; nothing when it is not listed.
void vek_lua_mark_critical_section(platform::CriticalSection* section, int32_t entered);
// Unlinks and frees the first record of the section; nothing when it is not listed.
void vek_lua_remove_critical_section(ORVSESSION* session, platform::CriticalSection* section);

// Leaves each section marked entered once, however often it was entered, and clears its mark.
// A section that the calling thread does not own is not left and keeps its mark: leaving it
// would release another thread's lock, and its owner clears the mark when it leaves.
void vek_lua_leave_critical_sections();
// Destroys every listed section of the interpreter in place (its storage belongs to the script
// object that holds it), frees their records and unlists them; other interpreters' stay.
void vek_lua_delete_critical_sections(ORVSESSION* session, const void* interpreter);

// The head of the list, newest first; null when it is empty.
const SectionRecord* section_list_head();

#endif
