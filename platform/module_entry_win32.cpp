#include <windows.h>

#include "platform/module_lifetime.h"

// The reserved argument of the detach tells an exit from an unload, however the game loaded it.
void platform::module_called() {}

// A detach with a reserved argument is the process's termination: see module_unloading_at_exit.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) {
        platform::module_loaded();
    } else if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
        platform::module_unloading();
    }
    return TRUE;
}
