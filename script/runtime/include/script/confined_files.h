// The file operations of the io and os libraries on script file names, confined to the session's
// cache directory by the cache-path rule. A name that the rule refuses fails as a name that does
// not exist. Results follow the C library's: null or an error number, with errno set.
#ifndef CORVANE_SCRIPT_CONFINED_FILES_H
#define CORVANE_SCRIPT_CONFINED_FILES_H

#include <cstdio>

#include "corvane/records.h"

// Writes the cache path of name into out (platform::kMaxPathUnits units) as the store's cache
// path rule makes it in the session's cache directory. False for a null session, a name the rule
// refuses or a path that does not fit.
bool confined_path(const ORVSESSION* session, const char* name, char16_t* out) noexcept;

// session may be null (no session to confine to): every name then fails as missing.
std::FILE* open_confined(const ORVSESSION* session, const char* name, const char* mode) noexcept;
// 0, or the error number.
int remove_confined(const ORVSESSION* session, const char* name) noexcept;
// 0, or the error number. Fails when to_name exists, as the platform's move does.
int rename_confined(const ORVSESSION* session, const char* from_name, const char* to_name) noexcept;
// 0, or the error number. An existing to_name is replaced in one step: a reader sees the old file
// or the new one, never neither.
int replace_confined(const ORVSESSION* session, const char* from_name, const char* to_name) noexcept;

#endif
