// The file operations of the io and os libraries on script file names, confined to the session's
// cache directory by the cache-path rule. A name that the rule refuses fails as a name that does
// not exist. Results follow the C library's: null or an error number, with errno set.
#ifndef CORVANE_SCRIPT_CONFINED_FILES_H
#define CORVANE_SCRIPT_CONFINED_FILES_H

#include <cstdio>

#include "corvane/records.h"

// session may be null (no session to confine to): every name then fails as missing.
std::FILE* open_confined(const ORVSESSION* session, const char* name, const char* mode) noexcept;
// 0, or the error number.
int remove_confined(const ORVSESSION* session, const char* name) noexcept;
// 0, or the error number. Fails when to_name exists, as the platform's move does.
int rename_confined(const ORVSESSION* session, const char* from_name, const char* to_name) noexcept;

#endif
