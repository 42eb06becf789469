// The loader runs these from its own finalisation, which holds every library while it runs them,
// at a dlclose that drops the last reference and at exit, after the exit handlers.
#include "platform/module_lifetime.h"

namespace {

[[gnu::constructor]] void on_load() { platform::module_loaded(); }
[[gnu::destructor]] void on_unload() { platform::module_unloading(); }

}  // namespace
