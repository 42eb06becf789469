// The loader runs these from its own finalisation, which holds every library while it runs them,
// at a dlclose that drops the last reference and at exit, after the exit handlers.
#include "platform/module_lifetime.h"

namespace {

// Set by an exit handler: at exit the handlers registered after the loader's own have all run
// before its finalisation, at a dlclose the library's own run after it.
// Trivially constructed and a plain flag, so that it needs no order among the constructors.
bool g_exit_handlers_ran = false;
void mark_exit_handlers_ran() { g_exit_handlers_ran = true; }

// A static object's destructor is one such handler for a library that dlopen loaded. One that
// the game linked at its start is constructed before the loader registers its finalisation, so
// that this one runs only after it: the first call from the game registers the mark again, now
// behind the loader's.
struct ExitHandlersMark {
    ~ExitHandlersMark() { mark_exit_handlers_ran(); }
};
ExitHandlersMark g_exit_handlers_mark;

[[gnu::constructor]] void on_load() { platform::module_loaded(); }

[[gnu::destructor]] void on_unload() {
    if (g_exit_handlers_ran) {
        platform::module_unloading_at_exit();
    } else {
        platform::module_unloading();
    }
}

}  // namespace

void platform::module_called() {
    // Constructed at the first call, so that its destructor is registered behind the loader's
    // finalisation. As a static object of this library it also runs at a dlclose; a handler of
    // std::atexit need not (a sanitizer's interceptor keeps it for the exit, in unloaded code).
    static ExitHandlersMark mark_on_call;
    static_cast<void>(mark_on_call);
}
