#include <algorithm>
#include <cstdint>
#include <cstring>

#include "crypto/base64.h"
#include "crypto/target_cipher.h"
#include "platform/files.h"
#include "store/cache_path.h"
#include "store/target_store.h"
#include "target_store_files.h"
#include "text/decimal_text.h"
#include "text/kv_list.h"

namespace store {

namespace {

constexpr size_t kLinePieceLength = 1022;
constexpr size_t kDecodedLineSize = 1024;

static_assert(base64_decoded_bound(kLinePieceLength) < int32_t{kDecodedLineSize},
              "a deciphered line always keeps a terminating zero");

// Reads the file as the Windows runtime's text mode does, on every target: a carriage return
// before a line feed is dropped, so the same file reads the same wherever it was written.
class LineReader {
public:
    explicit LineReader(std::FILE* file) : file_(file) {}

    // Up to kLinePieceLength characters, through the first line feed; a longer line comes in
    // pieces. Line feeds are removed. False, with the empty text, at the end of the file.
    bool next(char (&piece)[kLinePieceLength + 1]) {
        std::fill(std::begin(piece), std::end(piece), '\0');
        size_t length = 0;
        int c = 0;
        while (length < kLinePieceLength && (c = next_char()) != EOF) {
            piece[length++] = static_cast<char>(c);
            if (c == '\n') {
                break;
            }
        }
        if (length == 0) {
            return false;
        }
        // As a text the piece ends at its first zero byte; line feeds go only from that text.
        char* text_end = piece + strnlen(piece, length);
        std::fill(std::remove(piece, text_end, '\n'), text_end, '\0');
        return true;
    }

private:
    int next_char() {
        const int c = std::getc(file_);
        if (c == '\r') {
            const int following = std::getc(file_);
            if (following == '\n') {
                return following;
            }
            if (following != EOF) {
                std::ungetc(following, file_);
            }
        }
        return c;
    }

    std::FILE* file_;
};

File open_other_target_file(ORVSESSION* session) {
    const std::u16string_view directory = cache_directory(session);
    platform::ODIR search{};
    char16_t pattern[platform::kMaxPathUnits] = {};
    build_cache_path(directory, kTargetSearchPattern, pattern);
    platform::dir_search_init(&search, pattern);

    File file;
    char name[platform::kMaxPathUnits];
    int type = 0;
    while (!file && platform::dir_search_next(&search, name, sizeof name, &type)) {
        char16_t path[platform::kMaxPathUnits] = {};
        // A name the record cannot hold whole could not be written back under the same name.
        if (!names_target_file(name) ||
            strnlen(name, sizeof name) >= sizeof session->internal->target_filename ||
            !build_cache_path(directory, name, path)) {
            continue;
        }
        file = open_unmarked(path, "rb");
        if (file) {
            take_cache_file_name(session->internal->target_filename,
                                 sizeof session->internal->target_filename, name);
        }
    }
    platform::dir_search_close(&search);
    return file;
}

File open_target_file(ORVSESSION* session) {
    char16_t path[platform::kMaxPathUnits] = {};
    if (tdb_path(session, path)) {
        if (File file = open_unmarked(path, "rb")) {
            return file;
        }
    }
    return open_other_target_file(session);
}

// The bytes that the Base64 text stands for: three per group of four characters, fewer for a
// short last group, less one for each pad character.
int32_t enciphered_length(const char* text) {
    const size_t length = std::strlen(text);
    const auto pads = static_cast<size_t>(std::count(text, text + length, '='));
    const size_t bytes = length * 3 / 4;
    return static_cast<int32_t>(bytes > pads ? bytes - pads : 0);
}

void read_enciphered_line(ORVSESSION* session, const char* line) {
    char plain[kDecodedLineSize] = {};
    base64_decode(line, reinterpret_cast<uint8_t*>(plain));
    const int32_t length = enciphered_length(line);
    target_cipher(session, plain, length);
    // Bytes that a malformed text decodes to beyond that count were never enciphered: no part of
    // the line.
    plain[length] = '\0';
    if (length > 0 && (plain[length - 1] == '\n' || plain[length - 1] == '\r')) {
        plain[length - 1] = '\0';
    }
    if (plain[0] == '#') {
        return;
    }
    text::KVLIST pairs{};
    text::kv_split(&pairs, '=', '&', plain);
    ORVINTERNAL* internal = session->internal;
    if (const char* user_id = text::kv_find(&pairs, "targetid")) {
        internal->target_id = text::decimal_value(user_id);
    }
    if (const char* script = text::kv_find(&pairs, "script_filename")) {
        // A name leading out of the cache directory keeps the package where it was.
        take_cache_file_name(internal->script_filename, sizeof internal->script_filename, script);
    }
}

}  // namespace

int tdb_load(ORVSESSION* session) {
    File file = open_target_file(session);
    if (!file) {
        return 0;
    }
    LineReader reader(file.get());
    char line[kLinePieceLength + 1];
    // An empty file has an empty first line, which empties the client key text.
    reader.next(line);
    apply_client_key(session, line);
    while (reader.next(line)) {
        read_enciphered_line(session, line);
    }
    file.reset();

    ORVINTERNAL* internal = session->internal;
    // Without a user id the key goes too, so that the next reply's client key is applied.
    if (internal->target_id == 0) {
        internal->client_key[0] = '\0';
        internal->target_key[0] = 0;
        internal->client_key_text[0] = '\0';
    }
    return 1;
}

}  // namespace store
