// The file beside another that a new version is written to first, so that the other is replaced
// in one step once the new version is complete, and never left half written.
#ifndef CORVANE_STORE_REPLACEMENT_FILE_H
#define CORVANE_STORE_REPLACEMENT_FILE_H

namespace store {

// Writes path followed by ".tmp" into out (platform::kMaxPathUnits units). False, with out
// untouched, when that would not fit.
bool temporary_path_beside(const char16_t* path, char16_t* out);

}  // namespace store

#endif
