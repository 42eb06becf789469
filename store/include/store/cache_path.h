// The rule that confines every file name from the script or a server to the cache directory, and
// the full paths built from names that pass it.
#ifndef CORVANE_STORE_CACHE_PATH_H
#define CORVANE_STORE_CACHE_PATH_H

#include <string_view>

#include "corvane/records.h"

namespace store {

// The session's cache directory up to its terminator, never past its field.
std::u16string_view cache_directory(const ORVSESSION* session);

// True for the empty name and for names that neither begin with ".", "/" or a backslash nor hold
// "..", "$" or ":" anywhere. Separators further in lead into subdirectories.
bool path_is_safe(const char* name);

// Writes cache_dir, "/" and the name converted to UTF-16 into out (platform::kMaxPathUnits units),
// or cache_dir alone for the empty name. False, with out untouched, for a name the rule refuses
// and for a path that would not fit out whole.
bool build_cache_path(std::u16string_view cache_dir, const char* name, char16_t* out);

}  // namespace store

#endif
