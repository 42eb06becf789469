#include <windows.h>

#include <cstring>
#include <string>

#include "platform/host_places.h"
#include "platform/utf8.h"
#include "win32_text.h"

namespace platform {
namespace {

// An address inside this library, for the loader to name the module it belongs to.
const char kAnchor = 0;

// The system's answer for a call that takes a buffer and its size in units and returns the
// units written, or the room needed when the buffer is too small; grown until it fits.
template <typename Call>
std::u16string grown_answer(Call call) {
    std::u16string text(MAX_PATH, u'\0');
    for (;;) {
        const DWORD length = call(windows_text(text.data()), static_cast<DWORD>(text.size()));
        if (length == 0) return {};
        if (length < text.size()) {
            text.resize(length);
            return text;
        }
        if (text.size() >= 32768) return {};
        text.resize(text.size() * 2);
    }
}

std::string to_utf8(const std::u16string& text) {
    std::string out;
    const char16_t* at = text.data();
    const char16_t* end = at + text.size();
    while (at < end) {
        char encoded[kMaxUtf8Length];
        out.append(encoded, static_cast<std::size_t>(encode_utf8(decode_utf16(at, end), encoded)));
    }
    return out;
}

}  // namespace

std::u16string own_module_folder() {
    HMODULE module = nullptr;
    if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                               GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCWSTR>(&kAnchor), &module) == 0) {
        return {};
    }
    // GetModuleFileNameW says nothing of a cut name but by filling the buffer.
    std::u16string path = grown_answer([module](wchar_t* buffer, DWORD size) {
        const DWORD length = GetModuleFileNameW(module, buffer, size);
        return length >= size ? size : length;
    });
    const std::size_t separator = path.find_last_of(u"\\/");
    if (separator == std::u16string::npos) return {};
    path.resize(separator);
    return path;
}

std::optional<std::string> environment_value(const char* name) {
    std::wstring wide_name;
    for (const char* at = name; *at != '\0'; ++at)
        wide_name += static_cast<wchar_t>(static_cast<unsigned char>(*at));
    const std::u16string value = grown_answer([&wide_name](wchar_t* buffer, DWORD size) {
        return GetEnvironmentVariableW(wide_name.c_str(), buffer, size);
    });
    if (value.empty()) return std::nullopt;
    return to_utf8(value);
}

std::u16string absolute_path(const std::u16string& path) {
    std::u16string full = grown_answer([&path](wchar_t* buffer, DWORD size) {
        return GetFullPathNameW(windows_text(path.c_str()), size, buffer, nullptr);
    });
    if (full.empty()) return path;
    // "C:\games\Download\" names the folder that "C:\games\Download" does; a drive's root keeps it.
    if (full.size() > 3 && (full.back() == u'\\' || full.back() == u'/')) full.pop_back();
    return full;
}

void write_diagnostic(const char* line) {
    OutputDebugStringA(line);
    HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if (error == nullptr || error == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(error, line, static_cast<DWORD>(std::strlen(line)), &written, nullptr);
}

}  // namespace platform
