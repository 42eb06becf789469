// The reply header of a GET, read one byte per receive into a fixed line area.
#ifndef CORVANE_NET_HTTP_HEADER_H
#define CORVANE_NET_HTTP_HEADER_H

#include <cstdint>

#include "corvane/records.h"
#include "platform/socket.h"
#include "text/kv_list.h"

namespace net {

// Deadlines here are on the transfer clock (net/transfer_clock.h).

inline constexpr int kHttpLineAreaSize = 1024;

// The reply record of a GET, provided by the caller.
struct HTTPHEADER {
    // The header lines one after another, each zero-terminated; a field line is cut in two at
    // its colon. After a parse the area begins with the first field's name.
    char lines[kHttpLineAreaSize];
    int32_t status;       // 0 until a status line was read
    int32_t message_id;   // the reply field "message_id", 0 without it
    text::KVLIST fields;  // names and values point into lines
};

// read_header_line results besides the line length plus 1.
inline constexpr int kHeaderLineAborted = 0;
inline constexpr int kHeaderLineSocketError = -1;
inline constexpr int kHeaderLineTooLong = -2;

// Reads one line into out (carriage returns dropped, the line feed not stored), one byte per
// receive, each after a wait of up to wait_seconds. A deadline (0: none) that has passed sets
// http_abort_request. Returns the line length plus 1; kHeaderLineAborted once the abort flag is
// set; kHeaderLineSocketError after a failed wait or receive or a closed connection (the error
// is logged by read_debug_error); kHeaderLineTooLong when the line and its terminating zero
// would not fit out_size, in which case nothing is written past out_size.
int read_header_line(ORVSESSION* session, platform::SocketHandle socket, char* out, int out_size,
                     int32_t wait_seconds, int32_t deadline);

// Reads the status line (skipping interim 100 replies and lines before it) and the fields up to
// the empty line. Statuses other than 200, 206 and 304 are refused, unless any_status is set
// (the caller then judges the status, and may read a refusal's body). 0, or -6 when the header
// cannot be read, its status is refused or its lines do not fit the line area.
int32_t parse_http_header(ORVSESSION* session, platform::SocketHandle socket, HTTPHEADER* header,
                          int32_t deadline, bool any_status = false);

}  // namespace net

#endif
