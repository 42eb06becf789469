// The client script package: a file in the cache directory whose RSA-transformed header names
// the RC4 key and the salted MD5 checksum of the precompiled script that follows it.
#ifndef CORVANE_SCRIPT_PACKAGE_SCRIPT_PACKAGE_H
#define CORVANE_SCRIPT_PACKAGE_SCRIPT_PACKAGE_H

#include <cstdint>

#include "corvane/records.h"

// A checked package in memory, owned by its caller. Clearing it means all zero, payload null.
struct ScriptPackageInfo {
    int32_t valid;  // 1 once a package passed the check
    int32_t id;
    int32_t content_length;
    int32_t timestamp;
    int32_t expiration;
    int32_t is_debug;
    // content_length decrypted bytes and one zero byte, from sdk_alloc; null when there is none.
    uint8_t* payload;
};

// Writes cache_dir, "/" and script_filename (widened from the process's code page) into out,
// which holds kMaxPathUnits units. False, with out the empty text, when the session has no
// internal record, a field lacks its terminator or the path would not fit.
bool script_path(const ORVSESSION* session, char16_t* out);

// Checks the package named by script_path against the built-in key and salt (rsa_load_key must
// have run) and the current time. 0 with valid = 1 and the payload held; otherwise
// ORV_ERR_FILE (no path, cannot be opened: record as before; header length impossible or beyond
// the file, expired, memory refused: record cleared), ORV_ERR_PACKAGE (a header block that the
// public key does not open, header text without its end, without a tag, without checksum or
// rc4key, an rc4key other than 32 hexadecimal digits, a quoted value without its closing quote, a
// negative content_length: record cleared) or ORV_ERR_CHECKSUM (record cleared, payload freed).
int32_t script_verify(ORVSESSION* session, ScriptPackageInfo* info);
// script_verify with the current time given; a package expires once now is later than its
// expiration.
int32_t script_verify_at(ORVSESSION* session, ScriptPackageInfo* info, int32_t now);
// script_verify_at on the file at path rather than the package file.
int32_t script_verify_file(ORVSESSION* session, const char16_t* path, ScriptPackageInfo* info, int32_t now);

// Fetches the session's script_url into the download file beside the package (the package path
// and ".tmp"), asking only for a package modified since cached's timestamp (unless it is 0); 10
// seconds in all. The package file itself is never written here. 0, also when the server sent
// nothing; otherwise the HTTP client's result, with the download file deleted, or ORV_ERR_FILE
// when the session has no package path; failures are logged at ORV_LOG_NET.
int32_t script_download(ORVSESSION* session, const ScriptPackageInfo* cached);

// Takes what script_download fetched: a download file that passes the check replaces the package
// file in one step, and its record replaces package (whose payload is released). 0 then, and also
// when there is no download file (package unchanged). A download file that fails the check is
// deleted and its result returned (logged at ORV_LOG_NET), package and the package file as they
// were.
int32_t script_take_download(ORVSESSION* session, ScriptPackageInfo* package);

// Frees the payload, if any, through sdk_free and sets it to null; the other fields stay.
void script_release(ORVSESSION* session, ScriptPackageInfo* info);

#endif
