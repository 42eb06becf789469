#include <cstdio>
#include <cstring>

#include "crypto/base64.h"
#include "crypto/target_cipher.h"
#include "platform/files.h"
#include "store/replacement_file.h"
#include "store/target_store.h"
#include "target_store_files.h"

namespace store {

namespace {

// The file keeps the line ends that the Windows runtime's text mode writes, on every target.
constexpr char kLineBreak[] = "\r\n";
constexpr char kUserIdFormat[] = "targetid=%lld";
constexpr char kScriptFormat[] = "script_filename=%.*s";

constexpr size_t kPlainLineSize = sizeof "script_filename=" + sizeof(ORVINTERNAL::script_filename);
constexpr size_t kEncodedLineSize = base64_encoded_length(kPlainLineSize) + 1;

bool write_text(std::FILE* file, const char* text, size_t length) {
    return std::fwrite(text, 1, length, file) == length && std::fputs(kLineBreak, file) >= 0;
}

bool write_enciphered_line(ORVSESSION* session, std::FILE* file, char* plain, int length) {
    if (length < 0 || static_cast<size_t>(length) >= kPlainLineSize) {
        return false;
    }
    target_cipher(session, plain, length);
    char encoded[kEncodedLineSize];
    const int32_t encoded_length = base64_encode(plain, length, encoded);
    return write_text(file, encoded, static_cast<size_t>(encoded_length));
}

bool write_lines(ORVSESSION* session, std::FILE* file) {
    const ORVINTERNAL* internal = session->internal;
    char plain[kPlainLineSize];
    const int user_id_length =
        std::snprintf(plain, sizeof plain, kUserIdFormat, static_cast<long long>(internal->target_id));
    if (!write_text(file, internal->client_key_text,
                    strnlen(internal->client_key_text, sizeof internal->client_key_text)) ||
        !write_enciphered_line(session, file, plain, user_id_length)) {
        return false;
    }
    const int script_length = std::snprintf(plain, sizeof plain, kScriptFormat,
                                            static_cast<int>(strnlen(internal->script_filename,
                                                                     sizeof internal->script_filename)),
                                            internal->script_filename);
    return write_enciphered_line(session, file, plain, script_length);
}

// Everything written, flushed and on the disk before the rename; a full disk shows at the
// latest when the file is closed.
bool write_target_file(ORVSESSION* session, const char16_t* path) {
    File file = open_unmarked(path, "wb");
    if (!file) {
        return false;
    }
    const bool written = write_lines(session, file.get()) && platform::flush_to_disk(file.get());
    return std::fclose(file.release()) == 0 && written;
}

}  // namespace

bool tdb_save(ORVSESSION* session) {
    char16_t target[platform::kMaxPathUnits] = {};
    char16_t temporary[platform::kMaxPathUnits] = {};
    if (!tdb_path(session, target) || !temporary_path_beside(target, temporary)) {
        return false;
    }
    if (!write_target_file(session, temporary)) {
        platform::delete_file(temporary);
        return false;
    }
    // A read-only mark on the old file would make the replacement fail on Windows.
    platform::set_attributes(target, platform::kAttributeNormal);
    if (platform::replace_file(temporary, target) != 0) {
        platform::delete_file(temporary);
        return false;
    }
    return true;
}

}  // namespace store
