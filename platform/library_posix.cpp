// Run-time loading with dlopen. RTLD_LOCAL keeps a loaded library's symbols from resolving other
// libraries' references, as a Windows DLL's exports never do.
#include <dlfcn.h>

#include <new>

#include "platform/library.h"

namespace platform {

struct Library {
    void* handle;
};

Library* library_open(const char* path, std::string* error) {
    // dlopen(nullptr) would hand out the program itself, which is not what a caller with no path meant.
    if (path == nullptr) {
        if (error != nullptr) {
            *error = "no library path given";
        }
        return nullptr;
    }
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        if (error != nullptr) {
            const char* reason = dlerror();
            *error = reason != nullptr ? reason : "the library could not be loaded";
        }
        return nullptr;
    }
    auto* library = new (std::nothrow) Library{handle};
    if (library == nullptr) {
        dlclose(handle);
        if (error != nullptr) {
            *error = "out of memory";
        }
    }
    return library;
}

void* library_symbol(Library* library, const char* name) {
    if (library == nullptr || name == nullptr) {
        return nullptr;
    }
    return dlsym(library->handle, name);
}

void library_close(Library* library) {
    if (library == nullptr) {
        return;
    }
    dlclose(library->handle);
    delete library;
}

bool library_loaded(const char* path) {
    if (path == nullptr) {
        return false;
    }
    void* handle = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) {
        return false;
    }
    dlclose(handle);
    return true;
}

}  // namespace platform
