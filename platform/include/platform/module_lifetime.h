// The load and the unload of a shared library as its host does them. The library that links the
// module entry (the corvane_module_entry object library) defines the hooks, once.
#ifndef CORVANE_PLATFORM_MODULE_LIFETIME_H
#define CORVANE_PLATFORM_MODULE_LIFETIME_H

namespace platform {

// When the host has loaded the library, before it can call into it.
void module_loaded();

// When the host calls into the library, at every call that hands it the interface: from then
// on a game's threads may be inside at its exit, however the game loaded the library.
void module_called();

// When the host unloads the library: nothing calls into it any more.
void module_unloading();

// On POSIX when the process exits, after its exit handlers, while its other threads still run
// and may still call into the library: what they reach must stay. Never at the termination of a
// Windows process: the system has ended every other thread by then, whatever lock one of them
// held stays taken for good, and it frees what is left itself.
void module_unloading_at_exit();

}  // namespace platform

#endif
