#include <windows.h>

#include <string>

#include "platform/environment_test_calls.h"
#include "platform/utf8.h"

namespace platform {
namespace {

std::wstring to_wide(const char* text) {
    std::wstring out;
    const auto* at = reinterpret_cast<const unsigned char*>(text);
    while (*at != '\0') {
        char16_t units[2];
        const int count = encode_utf16(decode_utf8(at), units);
        out.append(units, units + count);
    }
    return out;
}

}  // namespace

// The library reads the process's block through the system, never a C runtime's copy of it.
bool set_environment_value(const char* name, const char* value) {
    const std::wstring wide_name = to_wide(name);
    if (value == nullptr) return SetEnvironmentVariableW(wide_name.c_str(), nullptr) != 0;
    return SetEnvironmentVariableW(wide_name.c_str(), to_wide(value).c_str()) != 0;
}

}  // namespace platform
