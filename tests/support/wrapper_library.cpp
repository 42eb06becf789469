#include "support/wrapper_library.h"

namespace test_support {

WrapperLibrary load_wrapper_library(const char* path) {
    WrapperLibrary loaded;
    loaded.library = platform::library_open(path, &loaded.error);
    if (loaded.library != nullptr) {
        loaded.get_wrapper = reinterpret_cast<GetICorvaneWrapperFn>(
            platform::library_symbol(loaded.library, "GetICorvaneWrapper"));
    }
    return loaded;
}

}  // namespace test_support
