#include <new>

#include "corvane/wrapper.h"
#include "wrapper/corvane_wrapper.h"

namespace {

alignas(CorvaneWrapper) unsigned char wrapper_storage[sizeof(CorvaneWrapper)];
CorvaneWrapper* the_wrapper = nullptr;

// Created when the library is loaded and destroyed when it is unloaded. Not a plain static
// object: those are destroyed by exit handlers, during which the loader does not hold the
// library, so a worker ending meanwhile could drop the last reference and unmap the code that
// waits for it. The loader's own finalisation holds every library while it runs.
[[gnu::constructor]] void create_wrapper() { the_wrapper = new (wrapper_storage) CorvaneWrapper(); }
[[gnu::destructor]] void destroy_wrapper() { the_wrapper->~CorvaneWrapper(); }

}  // namespace

extern "C" CORVANE_EXPORT ICorvaneWrapper* GetICorvaneWrapper() { return the_wrapper; }
