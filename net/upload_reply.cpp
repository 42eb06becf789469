#include "upload_reply.h"

#include "core/log.h"
#include "http_session.h"
#include "net/http_header.h"
#include "text/decimal_text.h"
#include "text/kv_list.h"

namespace net {
namespace {

// Without a deadline the waits go on in rounds of this length until the body or an abort comes.
constexpr int32_t kBodyWaitSeconds = 10;

void log_failure(ORVSESSION* session, const char* what, int32_t value) {
    if (abort_requested(session)) return;
    sdk_log(session, kHttpFailureLevel, "http_send_chunked_file(): %s %d\n", what, value);
}

// Up to wanted bytes of body, until the connection's end; false after an abort.
bool receive_body(ORVSESSION* session, platform::SocketHandle socket, int32_t wanted, int32_t deadline,
                  UploadReply* reply) {
    while (reply->body_length < wanted) {
        if (deadline_passed(deadline)) request_abort(session);
        if (abort_requested(session)) return false;
        const platform::WaitResult ready =
            platform::socket_wait_readable(socket, wait_before_deadline(kBodyWaitSeconds, deadline));
        if (ready == platform::WaitResult::kTimeout) continue;
        if (ready == platform::WaitResult::kError || abort_requested(session)) break;
        const int received =
            platform::socket_recv(socket, reply->body + reply->body_length, wanted - reply->body_length);
        publish_socket_use(session);
        if (received < 0 && platform::socket_last_error() == platform::kSocketErrorWouldBlock) continue;
        if (received <= 0) break;
        reply->body_length += received;
    }
    return true;
}

bool is_refusal(int32_t status) { return status == 400 || status == 403 || status == 413; }

// What of a refusal's body comes, up to the capacity; a longer body is cut, not a failure.
void read_refusal(ORVSESSION* session, platform::SocketHandle socket, int32_t content_length,
                  int32_t deadline, UploadReply* reply) {
    const int32_t wanted = content_length >= 0 && content_length < kUploadReplyCapacity
                               ? content_length
                               : kUploadReplyCapacity;
    receive_body(session, socket, wanted, deadline, reply);
}

// Up to the Content-Length (-1: up to the connection's end), at most the reply's capacity.
bool read_body(ORVSESSION* session, platform::SocketHandle socket, int32_t content_length, int32_t deadline,
               UploadReply* reply) {
    const int32_t wanted = content_length >= 0 ? content_length : kUploadReplyCapacity;
    if (wanted > kUploadReplyCapacity) {
        log_failure(session, "reply body longer than the bytes taken:", content_length);
        return false;
    }
    if (!receive_body(session, socket, wanted, deadline, reply)) return false;
    if (content_length < 0) {
        // A body that fills the capacity without an end in sight is longer than it.
        if (reply->body_length < kUploadReplyCapacity) return true;
        log_failure(session, "reply body longer than the bytes taken:", reply->body_length);
        return false;
    }
    if (reply->body_length == content_length) return true;
    log_failure(session, "reply body cut short after byte", reply->body_length);
    return false;
}

}  // namespace

bool read_upload_reply(ORVSESSION* session, platform::SocketHandle socket, int32_t deadline,
                       UploadReply* reply) {
    HTTPHEADER header;
    // A refusal's fields and body say whose refusal it is and why.
    const int32_t parsed = parse_http_header(session, socket, &header, deadline, true);
    reply->status = header.status;
    if (parsed != ORV_OK) {
        log_failure(session, "no accepted reply; status", header.status);
        return false;
    }
    const char* message_id = text::kv_find(&header.fields, "message_id");
    reply->message_id = message_id != nullptr ? text::decimal_value(message_id) : 0;
    const char* length = text::kv_find(&header.fields, "Content-Length");
    const int32_t content_length = length != nullptr ? text::decimal_value(length) : -1;
    if (header.status != 200) {
        log_failure(session, "reply status", header.status);
        if (is_refusal(header.status)) read_refusal(session, socket, content_length, deadline, reply);
        return false;
    }
    return read_body(session, socket, content_length, deadline, reply);
}

}  // namespace net
