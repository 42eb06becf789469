// The loader runs these from its own finalisation, which holds every library while it runs them,
// at a dlclose that drops the last reference and at exit, after the exit handlers.
#include "platform/module_lifetime.h"

namespace {

// Its destructor is one of the exit handlers, which also destroy the library's static objects:
// at exit they have all run before the loader's finalisation, at a dlclose they run after it.
// Trivially constructed and a plain flag, so that it needs no order among the constructors.
bool g_exit_handlers_ran = false;
struct ExitHandlersMark {
    ~ExitHandlersMark() { g_exit_handlers_ran = true; }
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
