// The reply to an upload: the header as every transfer reads it, then a short body, read within
// the upload's deadline.
#ifndef CORVANE_NET_UPLOAD_REPLY_H
#define CORVANE_NET_UPLOAD_REPLY_H

#include <cstdint>

#include "corvane/records.h"
#include "net/http.h"
#include "platform/socket.h"

namespace net {

// Reads the reply into *reply. True only for a 200 reply whose body arrived whole; every failure
// is logged unless the abort flag explains it (the caller tells an abort by the flag).
bool read_upload_reply(ORVSESSION* session, platform::SocketHandle socket, int32_t deadline,
                       UploadReply* reply);

}  // namespace net

#endif
