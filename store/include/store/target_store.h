// The target store: what identifies this installation to the session server (the user id, the
// package file name and the client key behind the target key), kept from one session to the next
// in the target file of the cache directory; and the SDK version text of the session record.
#ifndef CORVANE_STORE_TARGET_STORE_H
#define CORVANE_STORE_TARGET_STORE_H

#include <cstddef>
#include <cstdint>

#include "corvane/records.h"

namespace store {

// Writes the target file's full path (cache_dir, "/" and target_filename) into out, which holds
// platform::kMaxPathUnits units. False, with out untouched, when target_filename is empty, breaks
// the path rule or the path would not fit whole.
bool tdb_path(const ORVSESSION* session, char16_t* out);

// Reads the target file, or else the first other "*.tdb" file of the cache directory that opens
// (its name becomes target_filename). 1 when a file was read, 0 when none opened; nothing has
// changed then. A file that yields no user id leaves the key fields cleared.
int tdb_load(ORVSESSION* session);

// Deletes the target file and every other file that a load would fall back on, so that nothing
// of an earlier identity is read or sent again. True when none of them is left.
bool tdb_forget(ORVSESSION* session);

// Writes the target file anew: beside it first, then renamed over it, so that a failed write
// leaves the earlier file as it was. True when the new file is in place.
bool tdb_save(ORVSESSION* session);

// Takes a client key as the session server sends it (Base64 of a block signed with its private
// key): keeps the text, opens the block with the built-in key and derives target_key from the
// hexadecimal digits it begins with. A block that the built-in key does not open (longer than a
// block before its first zero byte, or not below the modulus), or that opens into anything but
// the server's layout (the 32 digits of the key, then zero bytes to the block's end), is no key:
// client_key is left empty and target_key as it was. A text that does not fit client_key_text changes
// nothing; an empty one only empties client_key_text.
void apply_client_key(ORVSESSION* session, const char* text);

// Copies name into a file-name field of the internal record when it is not empty, passes the path
// rule and fits the field whole; otherwise the field keeps its value and the result is false. A
// cut name would name another file.
bool take_cache_file_name(char* field, size_t field_size, const char* name);

// Fills size bytes of out with zeros and writes the version text "1.2200.ORVSDK_RELEASE" when it
// fits with its terminator; otherwise out stays empty.
void build_sdk_version(char* out, int32_t size);

}  // namespace store

#endif
