// What the two GETs share: finding the server, the connection shown in http_socket from its
// creation to its close, the exchange of request and reply header, and the rounds of the body.
#ifndef CORVANE_NET_HTTP_GET_H
#define CORVANE_NET_HTTP_GET_H

#include <cstdint>

#include "corvane/records.h"
#include "net/http_header.h"
#include "net/http_url.h"
#include "platform/socket.h"
#include "transfer_socket.h"

namespace net {

// Parses the URL and resolves its host; false (a -6 without a log line) when either fails.
bool locate_server(const char* url, HttpUrl* parts, platform::Ipv4Address* address);

// body_round results besides the number of bytes received.
inline constexpr int kNoDataYet = 0;
inline constexpr int kBodyEnded = -1;

class GetConnection {
public:
    // Opens the socket. function_name begins the log lines: "<function_name>(): error
    // connecting to host".
    GetConnection(ORVSESSION* session, const char* function_name);
    ~GetConnection();
    GetConnection(const GetConnection&) = delete;
    GetConnection& operator=(const GetConnection&) = delete;

    // Shows the socket in http_socket and connects it. 0, -6 (logged) or -14.
    int32_t connect(const platform::Ipv4Address& address, int32_t timeout, int32_t deadline);
    // Sends the request and reads the reply header into header, with message_id. 0, -6
    // (logged) or -14.
    int32_t exchange(const char* request, HTTPHEADER* header, int32_t deadline);
    // True once the body has all arrived: as many bytes as the reply's Content-Length gives
    // (0 counts as unknown), or at once for a 304 reply, which never carries a body. Servers
    // keep the connection open after a reply, so waiting for its end would wait for their
    // idle timeout or the deadline.
    bool body_complete() const;

    // One round of the body: up to max bytes into out once the socket is readable within
    // timeout seconds, never more than the Content-Length leaves. The bytes received;
    // kNoDataYet when the wait ended without data; kBodyEnded when the body is over: the
    // connection ended or failed, the abort flag is set, or the deadline passed (which sets
    // the flag).
    int body_round(char* out, int max, int32_t timeout, int32_t deadline);

    // Closes the connection. -14 with the abort flag cleared when it is set or an abort closed
    // the socket; -6 (logged) when the connection ended before the body reached its
    // Content-Length: a cut body is no answer, and what did arrive is only good for a resume;
    // else 0.
    int32_t finish();
    // Closes the connection and leaves the abort flag alone.
    void close();
    // Closes, then -14 when an abort explains the failure, else logs
    // "<function_name>(): <what>" and -6.
    int32_t fail(const char* what);

private:
    static constexpr int kWouldBlock = -2;

    // One receive that does not wait on a non-blocking body: the bytes, 0 at the end, -1 on
    // error, kWouldBlock when nothing is there yet.
    int receive_at_once(char* out, int max);
    // Whether an abort ended the transfer; clears the flag.
    bool ended_by_abort();
    // kBodyEnded for a connection that ended or failed, noting whether the body was cut short.
    int connection_ended();

    ORVSESSION* const session_;
    const char* const function_name_;
    TransferSocket socket_;
    int32_t content_length_ = 0;
    int64_t body_received_ = 0;
    bool has_body_ = true;
    bool nonblocking_body_ = false;
    bool closed_ = false;
    bool cut_short_ = false;
};

}  // namespace net

#endif
