#include "net/http_header.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "http_session.h"
#include "net/http_connection.h"
#include "text/decimal_text.h"

namespace net {
namespace {

constexpr int32_t kHeaderWaitSeconds = 10;
// "HTTP/1.1 200" and the like: the status is the last three of these characters.
constexpr int kStatusLineLength = 12;
constexpr int kStatusOffset = 9;

bool starts_status_line(const char* line) { return std::strncmp(line, "HTTP", 4) == 0; }

// The status of a status line, which is cut after its code.
int32_t take_status(char* line, int length) {
    if (length < kStatusLineLength) return 0;
    line[kStatusLineLength] = '\0';
    return text::decimal_value(line + kStatusOffset);
}

// Cuts "name: value" at its colon; the value starts after the colon and one blank.
void take_field(char* line, int length, text::KVLIST* fields) {
    char* colon = std::strchr(line, ':');
    if (colon == nullptr) return;
    *colon = '\0';
    char* value = std::min(colon + 2, line + length);
    if (fields->count < text::kKvMaxPairs) fields->pairs[fields->count++] = {line, value};
}

}  // namespace

int read_header_line(ORVSESSION* session, platform::SocketHandle socket, char* out, int out_size,
                     int32_t wait_seconds, int32_t deadline) {
    if (out_size < 1) return kHeaderLineTooLong;
    int stored = 0;
    for (;;) {
        if (deadline_passed(deadline)) {
            request_abort(session);
            break;
        }
        const platform::WaitResult ready =
            platform::socket_wait_readable(socket, wait_before_deadline(wait_seconds, deadline));
        // An abort closes the socket under the wait; what the wait reports then is no error of
        // the connection.
        if (abort_requested(session)) break;
        if (ready == platform::WaitResult::kError) {
            out[stored] = '\0';
            read_debug_error(session);
            return kHeaderLineSocketError;
        }
        if (ready == platform::WaitResult::kReady) {
            char byte = 0;
            const int received = platform::socket_recv(socket, &byte, 1);
            publish_socket_use(session);
            if (received != 1) {
                out[stored] = '\0';
                read_debug_error(session);
                return kHeaderLineSocketError;
            }
            if (byte == '\n') break;
            if (byte != '\r') {
                if (stored + 1 >= out_size) {
                    out[stored] = '\0';
                    return kHeaderLineTooLong;
                }
                out[stored++] = byte;
            }
        }
        if (abort_requested(session)) break;
    }
    out[stored] = '\0';
    return abort_requested(session) ? kHeaderLineAborted : stored + 1;
}

int32_t parse_http_header(ORVSESSION* session, platform::SocketHandle socket, HTTPHEADER* header,
                          int32_t deadline, bool any_status) {
    header->status = 0;
    header->message_id = 0;
    header->fields.count = 0;
    bool reading_fields = false;
    int offset = 0;
    for (;;) {
        char* line = header->lines + offset;
        const int result = read_header_line(session, socket, line, kHttpLineAreaSize - offset,
                                            kHeaderWaitSeconds, deadline);
        if (result < 1) return ORV_ERR_NETWORK;
        const int length = result - 1;
        if (!reading_fields) {
            // Lines before the status line are read over at the same place.
            if (!starts_status_line(line)) continue;
            header->status = take_status(line, length);
            if (header->status == 100) continue;
            if (!any_status && header->status != 200 && header->status != 206 && header->status != 304) {
                return ORV_ERR_NETWORK;
            }
            // The first field overwrites the status line.
            reading_fields = true;
            continue;
        }
        if (length == 0) return ORV_OK;
        take_field(line, length, &header->fields);
        offset += length + 1;
    }
}

}  // namespace net
