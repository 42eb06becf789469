// The built library, loaded as a game loads it, and its export.
#ifndef CORVANE_TESTS_SUPPORT_WRAPPER_LIBRARY_H
#define CORVANE_TESTS_SUPPORT_WRAPPER_LIBRARY_H

#include <string>

#include "corvane/wrapper.h"
#include "platform/library.h"

namespace test_support {

struct WrapperLibrary {
    platform::Library* library = nullptr;        // null when it could not be loaded, with error set
    GetICorvaneWrapperFn get_wrapper = nullptr;  // null when the export is missing
    std::string error;
};

WrapperLibrary load_wrapper_library(const char* path);

}  // namespace test_support

#endif
