#include <new>

#include "corvane/wrapper.h"
#include "platform/module_lifetime.h"
#include "sdk/process_state.h"
#include "wrapper/corvane_wrapper.h"

namespace {

alignas(CorvaneWrapper) unsigned char wrapper_storage[sizeof(CorvaneWrapper)];
CorvaneWrapper* the_wrapper = nullptr;

}  // namespace

// Not a plain static object, nor anything the worker uses: those are destroyed by exit handlers,
// while a Linux game's threads, the worker among them, still run, and while the loader does not
// hold the library, so a worker ending meanwhile could drop the last reference and unmap the
// code that waits for it.
void platform::module_loaded() { the_wrapper = new (wrapper_storage) CorvaneWrapper(); }

// The worker ends first; what it used goes only after it.
void platform::module_unloading() {
    the_wrapper->~CorvaneWrapper();
    sdk_release_process_state();
}

// The game's threads may still call in, and the object with everything they reach stays; only
// the worker, the one user of the process state, goes first.
void platform::module_unloading_at_exit() {
    the_wrapper->end_before_exit();
    sdk_release_process_state();
}

extern "C" CORVANE_EXPORT ICorvaneWrapper* CORVANE_CDECL GetICorvaneWrapper() {
    platform::module_called();
    return the_wrapper;
}
