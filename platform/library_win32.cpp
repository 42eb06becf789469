// Run-time loading with LoadLibrary. Paths are taken as UTF-8 and loaded through the wide call;
// a path that is not valid UTF-8 is taken to be in the process's code page.
#include <windows.h>

#include <string>
#include <vector>

#include "platform/library.h"

namespace platform {

namespace {

HMODULE to_module(Library* library) { return reinterpret_cast<HMODULE>(library); }

// The path as a wide text; empty when it is not valid UTF-8.
std::vector<wchar_t> wide_path(const char* path) {
    const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
    if (units <= 0) {
        return {};
    }
    std::vector<wchar_t> wide(static_cast<size_t>(units));
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide.data(), units);
    return wide;
}

HMODULE load(const char* path) {
    const std::vector<wchar_t> wide = wide_path(path);
    return wide.empty() ? LoadLibraryA(path) : LoadLibraryW(wide.data());
}

std::string describe(DWORD code) {
    std::string text = "error " + std::to_string(code);
    char* message = nullptr;
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, reinterpret_cast<char*>(&message), 0, nullptr);
    if (length > 0 && message != nullptr) {
        std::string reason(message, length);
        while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) {
            reason.pop_back();
        }
        text += ": " + reason;
    }
    LocalFree(message);
    return text;
}

}  // namespace

Library* library_open(const char* path, std::string* error) {
    if (path == nullptr) {
        if (error != nullptr) {
            *error = "no library path given";
        }
        return nullptr;
    }
    HMODULE module = load(path);
    if (module == nullptr) {
        const DWORD code = GetLastError();
        if (error != nullptr) {
            *error = describe(code);
        }
        return nullptr;
    }
    return reinterpret_cast<Library*>(module);
}

void* library_symbol(Library* library, const char* name) {
    if (library == nullptr || name == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<void*>(GetProcAddress(to_module(library), name));
}

void library_close(Library* library) {
    if (library != nullptr) {
        FreeLibrary(to_module(library));
    }
}

bool library_loaded(const char* path) {
    if (path == nullptr) {
        return false;
    }
    const std::vector<wchar_t> wide = wide_path(path);
    return (wide.empty() ? GetModuleHandleA(path) : GetModuleHandleW(wide.data())) != nullptr;
}

}  // namespace platform
