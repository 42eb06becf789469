// Threads on Win32. Thread and Event are the kernel handles themselves, behind opaque types.
#include <windows.h>

#include <new>

#include "platform/thread.h"

namespace platform {

namespace {

HANDLE to_handle(Thread* thread) { return reinterpret_cast<HANDLE>(thread); }

struct Start {
    ThreadFunction function;
    void* argument;
    HMODULE module;
};

DWORD WINAPI trampoline(LPVOID parameter) {
    auto* start = static_cast<Start*>(parameter);
    const DWORD code = start->function(start->argument);
    const HMODULE module = start->module;
    delete start;
    // The reference taken at creation is dropped only here, by a call that never returns into
    // this module: a game that unloads the DLL meanwhile does not pull the code from under us.
    if (module != nullptr) {
        FreeLibraryAndExitThread(module, code);
    }
    return code;
}

// Taken by the creating thread, which is itself running this module's code, so that there is no
// moment in which the new thread runs here without a reference.
HMODULE hold_own_module() {
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&trampoline),
                            &module)) {
        return nullptr;
    }
    return module;
}

}  // namespace

Thread* thread_create(ThreadFunction function, void* argument) {
    if (function == nullptr) {
        return nullptr;
    }
    auto* start = new (std::nothrow) Start{function, argument, hold_own_module()};
    if (start == nullptr) {
        return nullptr;
    }
    HANDLE handle = CreateThread(nullptr, 0, &trampoline, start, 0, nullptr);
    if (handle == nullptr) {
        if (start->module != nullptr) {
            FreeLibrary(start->module);
        }
        delete start;
        return nullptr;
    }
    return reinterpret_cast<Thread*>(handle);
}

uint32_t thread_wait(Thread* thread, uint32_t timeout_ms) {
    if (thread == nullptr) {
        return kWaitFailed;
    }
    return WaitForSingleObject(to_handle(thread), timeout_ms);
}

void thread_close(Thread* thread) {
    if (thread != nullptr) {
        CloseHandle(to_handle(thread));
    }
}

ThreadId current_thread_id() { return GetCurrentThreadId(); }

void sleep_ms(uint32_t milliseconds) { Sleep(milliseconds); }

// Unlike Sleep(0), this also lets a thread of lower priority run.
void thread_yield() { SwitchToThread(); }

}  // namespace platform
