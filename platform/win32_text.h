// UTF-16 texts of ours and Windows' wide texts are the same units under two type names.
#ifndef CORVANE_PLATFORM_WIN32_TEXT_H
#define CORVANE_PLATFORM_WIN32_TEXT_H

static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 texts are passed to Windows as they are");

namespace platform {

inline const wchar_t* windows_text(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }
inline wchar_t* windows_text(char16_t* text) { return reinterpret_cast<wchar_t*>(text); }
inline const char16_t* utf16_text(const wchar_t* text) { return reinterpret_cast<const char16_t*>(text); }

}  // namespace platform

#endif
