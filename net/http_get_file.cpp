#include <cstdio>
#include <cstring>

#include "http_date.h"
#include "http_get.h"
#include "http_session.h"
#include "http_text.h"
#include "net/http.h"
#include "platform/files.h"
#include "text/decimal_text.h"

namespace net {
namespace {

// Holds the request first and then the body pieces.
constexpr size_t kBufferSize = 1024;
constexpr int32_t kUnreadBodyMessageId = 900;

bool compose_request(char (&out)[kBufferSize], const HttpUrl& parts, int32_t if_modified_since,
                     int32_t resume_offset) {
    if (resume_offset != 0) {
        return compose_text(out, sizeof out, "GET /%s HTTP/1.1\r\nHost: %s:%d\r\nRange: bytes=%d-\r\n\r\n",
                            parts.path, parts.host, parts.port, resume_offset);
    }
    if (if_modified_since != 0) {
        char date[kHttpDateSize];
        http_date_text(if_modified_since, date);
        return compose_text(out, sizeof out,
                            "GET /%s HTTP/1.1\r\nHost: %s:%d\r\nIf-Modified-Since: %s\r\n\r\n", parts.path,
                            parts.host, parts.port, date);
    }
    return compose_text(out, sizeof out, "GET /%s HTTP/1.1\r\nHost: %s:%d\r\n\r\n", parts.path, parts.host,
                        parts.port);
}

// The file the body goes into, opened with the first piece and closed on every path.
class BodyFile {
public:
    explicit BodyFile(const char16_t* path) : path_(path) {}
    ~BodyFile() { close(); }
    BodyFile(const BodyFile&) = delete;
    BodyFile& operator=(const BodyFile&) = delete;

    bool opened() const { return opened_; }
    bool open(const char* mode) {
        file_ = platform::open_wide(path_, mode);
        opened_ = file_ != nullptr;
        // Pieces arrive 1024 bytes at a time; a larger stream buffer writes them in fewer calls.
        if (opened_) std::setvbuf(file_, stream_buffer_, _IOFBF, sizeof stream_buffer_);
        return opened_;
    }
    bool write(const char* bytes, int length) {
        return std::fwrite(bytes, 1, static_cast<size_t>(length), file_) == static_cast<size_t>(length);
    }
    // False when what was written could not all be stored.
    bool close() {
        if (file_ == nullptr) return true;
        const bool stored = std::fclose(file_) == 0;
        file_ = nullptr;
        return stored;
    }

private:
    const char16_t* const path_;
    char stream_buffer_[32 * 1024];
    std::FILE* file_ = nullptr;
    bool opened_ = false;
};

// A part is stored behind the bytes the file has, so it must begin where they end; a server that
// sends a part that was not asked for, or another one, would leave a file that is neither.
bool part_fits(const HTTPHEADER& header, int32_t resume_offset) {
    if (header.status != 206) return true;
    const char* range = text::kv_find(&header.fields, "Content-Range");
    constexpr char kUnit[] = "bytes ";
    if (resume_offset == 0 || range == nullptr || std::strncmp(range, kUnit, sizeof kUnit - 1) != 0) {
        return false;
    }
    const char* first = range + sizeof kUnit - 1;
    return *first >= '0' && *first <= '9' && text::decimal_value(first) == resume_offset;
}

}  // namespace

int32_t get_http_file(ORVSESSION* session, const char* url, HTTPHEADER* header, const char16_t* path,
                      int32_t if_modified_since, int32_t timeout, int32_t resume_offset, int32_t deadline) {
    HttpUrl parts;
    platform::Ipv4Address address;
    if (!locate_server(url, &parts, &address)) return ORV_ERR_NETWORK;
    char buffer[kBufferSize];
    if (!compose_request(buffer, parts, if_modified_since, resume_offset)) return ORV_ERR_NETWORK;

    deadline = transfer_deadline(deadline);
    GetConnection connection(session, "get_http_file");
    if (const int32_t result = connection.connect(address, timeout, deadline); result != ORV_OK) {
        return result;
    }
    if (const int32_t result = connection.exchange(buffer, header, deadline); result != ORV_OK) {
        return result;
    }
    if (!part_fits(*header, resume_offset)) return connection.fail("error parsing http header");
    BodyFile file(path);
    bool written = true;
    if (header->message_id <= kUnreadBodyMessageId) {
        // A server that ignores the range sends the whole entity with 200: appending it would
        // put it behind the part already there.
        const bool append = resume_offset != 0 && header->status != 200;
        while (!connection.body_complete()) {
            const int piece = connection.body_round(buffer, sizeof buffer, timeout, deadline);
            if (piece == kBodyEnded) break;
            if (piece == kNoDataYet) continue;
            if (!file.opened() && !file.open(append ? "ab" : "wb")) {
                connection.close();
                log_file_failure(session, "get_http_file(): error creating file: %s\n", path);
                return ORV_ERR_NETWORK;
            }
            if (!file.write(buffer, piece)) {
                written = false;
                break;
            }
            if (abort_requested(session)) break;
        }
    }
    written = file.close() && written;
    const int32_t result = connection.finish();
    if (result == ORV_ERR_ABORTED) {
        if (file.opened()) platform::delete_file(path);
        return result;
    }
    if (!written) {
        log_file_failure(session, "get_http_file(): error writing file: %s\n", path);
        return ORV_ERR_NETWORK;
    }
    return result;
}

}  // namespace net
