#include "http_get.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "core/log.h"
#include "http_session.h"
#include "net/http_connection.h"
#include "text/decimal_text.h"

namespace net {
namespace {

int32_t field_value(const HTTPHEADER& header, const char* name) {
    const char* value = text::kv_find(&header.fields, name);
    return value != nullptr ? text::decimal_value(value) : 0;
}

}  // namespace

bool locate_server(const char* url, HttpUrl* parts, platform::Ipv4Address* address) {
    return parse_http_url(url, parts) == ORV_OK && resolve_host(address, parts->host, parts->port);
}

GetConnection::GetConnection(ORVSESSION* session, const char* function_name)
    : session_(session), function_name_(function_name), socket_(session) {}

GetConnection::~GetConnection() { close(); }

int32_t GetConnection::connect(const platform::Ipv4Address& address, int32_t timeout, int32_t deadline) {
    keep_http_socket(session_, socket_.get());
    if (socket_.get() == platform::kNoSocket) {
        sdk_log(session_, kHttpFailureLevel, "%s(): error creating socket\n", function_name_);
        return ORV_ERR_NETWORK;
    }
    if (connect_with_timeout(session_, socket_.get(), address, timeout, deadline) != ORV_OK) {
        return fail("error connecting to host");
    }
    return ORV_OK;
}

int32_t GetConnection::exchange(const char* request, HTTPHEADER* header, int32_t deadline) {
    send_all(session_, socket_.get(), request, static_cast<int32_t>(std::strlen(request)), deadline);
    if (parse_http_header(session_, socket_.get(), header, deadline) != ORV_OK) {
        return fail("error parsing http header");
    }
    header->message_id = field_value(*header, "message_id");
    content_length_ = field_value(*header, "Content-Length");
    has_body_ = header->status != 304;
    nonblocking_body_ = platform::socket_set_nonblocking(socket_.get(), true);
    return ORV_OK;
}

bool GetConnection::body_complete() const {
    return !has_body_ || (content_length_ > 0 && body_received_ >= content_length_);
}

int GetConnection::body_round(char* out, int max, int32_t timeout, int32_t deadline) {
    if (deadline_passed(deadline)) {
        request_abort(session_);
        return kBodyEnded;
    }
    // After an abort the socket number may already belong to someone else: do not touch it.
    if (abort_requested(session_) || socket_.aborted()) return kBodyEnded;
    if (content_length_ > 0) {
        max = static_cast<int>(std::min<int64_t>(max, content_length_ - body_received_));
    }
    // Bytes that are already there are taken without a wait, which would return at once: a
    // wait per piece would double the calls of a download.
    int received = nonblocking_body_ ? receive_at_once(out, max) : kWouldBlock;
    if (received == kWouldBlock) {
        const platform::WaitResult ready =
            platform::socket_wait_readable(socket_.get(), wait_before_deadline(timeout, deadline));
        if (ready == platform::WaitResult::kTimeout) return kNoDataYet;
        if (ready == platform::WaitResult::kError || abort_requested(session_) || socket_.aborted()) {
            return connection_ended();
        }
        received = receive_at_once(out, max);
        if (received == kWouldBlock) return kNoDataYet;
    }
    if (received <= 0) return connection_ended();
    body_received_ += received;
    return received;
}

int GetConnection::receive_at_once(char* out, int max) {
    const int received = platform::socket_recv(socket_.get(), out, max);
    const bool would_block = received < 0 && nonblocking_body_ &&
                             platform::socket_last_error() == platform::kSocketErrorWouldBlock;
    publish_socket_use(session_);
    return would_block ? kWouldBlock : received;
}

int GetConnection::connection_ended() {
    cut_short_ = content_length_ > 0 && body_received_ < content_length_;
    return kBodyEnded;
}

int32_t GetConnection::finish() {
    close();
    if (ended_by_abort()) return ORV_ERR_ABORTED;
    if (cut_short_) {
        sdk_log(session_, kHttpFailureLevel, "%s(): body shorter than its Content-Length\n",
                function_name_);
        return ORV_ERR_NETWORK;
    }
    return ORV_OK;
}

int32_t GetConnection::fail(const char* what) {
    close();
    if (ended_by_abort()) return ORV_ERR_ABORTED;
    sdk_log(session_, kHttpFailureLevel, "%s(): %s\n", function_name_, what);
    return ORV_ERR_NETWORK;
}

bool GetConnection::ended_by_abort() {
    // Both sides are evaluated: the flag is cleared also when the socket tells of the abort.
    const bool flagged = take_abort_request(session_);
    return socket_.aborted() || flagged;
}

void GetConnection::close() {
    if (closed_) return;
    closed_ = true;
    forget_http_socket(session_, socket_.get());
    socket_.close();
}

}  // namespace net
