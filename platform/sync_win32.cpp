// The re-entrant lock behind CriticalSection: a Win32 CRITICAL_SECTION.
#include <windows.h>

#include "platform/sync.h"

namespace platform {

struct CriticalSection::Native {
    CRITICAL_SECTION section;
};

CriticalSection::Native* CriticalSection::create_native() {
    auto* native = new Native;
    InitializeCriticalSection(&native->section);
    return native;
}

void CriticalSection::destroy_native(Native* native) {
    DeleteCriticalSection(&native->section);
    delete native;
}

void CriticalSection::lock_native(Native* native) { EnterCriticalSection(&native->section); }

void CriticalSection::unlock_native(Native* native) { LeaveCriticalSection(&native->section); }

}  // namespace platform
