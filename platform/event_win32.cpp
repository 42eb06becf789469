// Events are unnamed Win32 event objects; Event is the handle behind an opaque type.
#include <windows.h>

#include "platform/thread.h"

namespace platform {

namespace {

HANDLE to_handle(Event* event) { return reinterpret_cast<HANDLE>(event); }

}  // namespace

Event* event_create(bool manual_reset, bool initially_set) {
    return reinterpret_cast<Event*>(CreateEventA(nullptr, manual_reset, initially_set, nullptr));
}

void event_set(Event* event) {
    if (event != nullptr) {
        SetEvent(to_handle(event));
    }
}

void event_reset(Event* event) {
    if (event != nullptr) {
        ResetEvent(to_handle(event));
    }
}

uint32_t event_wait(Event* event, uint32_t timeout_ms) {
    if (event == nullptr) {
        return kWaitFailed;
    }
    return WaitForSingleObject(to_handle(event), timeout_ms);
}

void event_close(Event* event) {
    if (event != nullptr) {
        CloseHandle(to_handle(event));
    }
}

}  // namespace platform
