#include "platform/text_encoding.h"

#include <windows.h>

#include "win32_text.h"

namespace platform {

// The Windows conversions count the terminator and may leave a partial result behind when the
// buffer is too small; both are hidden here.
int narrow_to_wide(const char* text, char16_t* out, int out_size) {
    if (out == nullptr || out_size <= 0) {
        return -1;
    }
    const int written =
        MultiByteToWideChar(CP_ACP, 0, text != nullptr ? text : "", -1, windows_text(out), out_size);
    if (written <= 0) {
        out[0] = 0;
        return -1;
    }
    return written - 1;
}

int wide_to_narrow(const char16_t* text, char* out, int out_size) {
    if (out == nullptr || out_size <= 0) {
        return -1;
    }
    const int written = WideCharToMultiByte(CP_ACP, 0, windows_text(text != nullptr ? text : u""), -1, out,
                                            out_size, nullptr, nullptr);
    if (written <= 0) {
        out[0] = 0;
        return -1;
    }
    return written - 1;
}

}  // namespace platform
