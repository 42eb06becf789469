#include "corvane/wrapper.h"
#include "wrapper/corvane_wrapper.h"

namespace {

// Constructed when the library is loaded, destroyed when it is unloaded.
CorvaneWrapper the_wrapper;

}  // namespace

extern "C" CORVANE_EXPORT ICorvaneWrapper* GetICorvaneWrapper() { return &the_wrapper; }
