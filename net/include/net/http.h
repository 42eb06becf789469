// The HTTP client's transfers: a GET into memory, a GET into a file, a chunked upload of a file,
// and the abort that ends them from another thread. Each opens a fresh IPv4 connection, sends one
// request and closes the connection again; socket and file are closed on every path.
//
// session and its internal record must not be null. A session may run several transfers at once
// (script threads): each has a socket of its own, which it alone closes unless an abort does,
// and they share the abort flag http_abort_request. http_socket shows the socket of the GET
// that started last, -1 once it has ended.
#ifndef CORVANE_NET_HTTP_H
#define CORVANE_NET_HTTP_H

#include <cstdint>

#include "corvane/records.h"
#include "net/http_header.h"

namespace net {

// Times are seconds since 1970 UTC; a deadline is absolute (0: none), a timeout in seconds. Each
// transfer turns its deadline into the transfer clock (net/transfer_clock.h) as it starts, so a
// step of the calendar clock afterwards moves no deadline.

// The reply body goes into buffer, at most capacity bytes, not terminated; *received tells how
// many arrived. 0 (also when the peer ended the body early), -6 or -14.
int32_t get_http_buffer(ORVSESSION* session, const char* url, HTTPHEADER* header, char* buffer,
                        int32_t capacity, int32_t* received, int32_t timeout, int32_t deadline);

// The reply body goes into the file at path, which is opened only when body bytes arrive: fresh,
// or appended to when a resume offset was asked for and the server sent the part (206). A reply
// with a message_id above 900 is not read. A resume offset (0: none) asks for the bytes from it
// on and wins over if_modified_since (0: none). 0, -6 or -14; a transfer that ends with -14
// deletes the file it opened.
int32_t get_http_file(ORVSESSION* session, const char* url, HTTPHEADER* header, const char16_t* path,
                      int32_t if_modified_since, int32_t timeout, int32_t resume_offset, int32_t deadline);

// What the server answered an upload: its status, its message_id and the body of a 200 reply,
// or the first bytes of the body of a refusal (400, 403, 413), which say whose refusal it is.
inline constexpr int32_t kUploadReplyCapacity = 256;
struct UploadReply {
    int32_t status;       // 0 when no status line arrived
    int32_t message_id;   // the reply field "message_id", 0 without it
    int32_t body_length;  // the bytes of body, which is not terminated
    char body[kUploadReplyCapacity];
};

// POSTs the file to host:port at target (used as given, normally beginning with "/") in chunks
// of at most 1024 bytes, then reads the reply into *reply: an upload counts only once the server
// has said what it did with it. The Host line names the configured ad-server host. *sent and
// *size are the bytes sent and the file's size (0 when it cannot be opened). A timeout other than
// 0 bounds the connect (-6), every send and the wait for the reply (-14), and ends the upload
// after the chunk during which it passed (-14). The file is never changed.
// 0 when a 200 reply arrived whole (a body of at most kUploadReplyCapacity bytes, up to its
// Content-Length or the connection's end); -6 when no such reply came: a failed connect or send,
// a connection that ended before or within the reply, another status (reply->status tells which;
// for 400, 403 and 413 the body holds what of the reply's body came, at most the capacity), a
// body longer than the capacity; -14 after an abort or the deadline; -15 when the file does not
// open.
int32_t http_send_chunked_file(ORVSESSION* session, const char* host, int32_t port, const char* target,
                               const char16_t* path, int32_t* sent, int32_t* size, int32_t timeout,
                               UploadReply* reply);

// Sets http_abort_request and closes the socket of every transfer of the session in flight,
// which wakes one that waits. Safe to call from another thread while transfers run.
void http_abort(ORVSESSION* session);

// As http_abort, but only when a transfer of the session is in flight: a game that stops or quits
// cuts what waits on the network, and the transfers that come after run as usual.
void http_abort_in_flight(ORVSESSION* session);

}  // namespace net

#endif
