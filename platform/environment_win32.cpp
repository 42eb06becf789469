#include <windows.h>

#include "platform/environment.h"

namespace platform {

// The process's own block rather than the C runtime's copy of it: a game may set a variable with
// SetEnvironmentVariable, which a runtime linked into the game never passes on to ours.
std::optional<std::string> environment_value(const char* name) {
    std::string value(64, '\0');
    for (;;) {
        SetLastError(ERROR_SUCCESS);
        const DWORD needed = GetEnvironmentVariableA(name, value.data(), static_cast<DWORD>(value.size()));
        if (needed == 0) {
            if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return std::string();
        }
        if (needed < value.size()) {
            value.resize(needed);
            return value;
        }
        value.resize(needed);
    }
}

}  // namespace platform
