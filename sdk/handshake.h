// The session handshake: one GET to the session server, whose answer is a list of name=value
// pairs joined by "&".
#ifndef CORVANE_SDK_HANDSHAKE_H
#define CORVANE_SDK_HANDSHAKE_H

#include <cstdint>

#include "corvane/records.h"
#include "package/script_package.h"
#include "text/kv_list.h"

inline constexpr int32_t kHandshakeBodyCapacity = 1023;

enum class HandshakeOutcome {
    kUnreachable,  // the transfer failed: the session runs without its server
    kNotAnswered,  // a reply whose message_id is not the answer's
    kAnswered,
};

// The answer's text, split in place: the pairs point into body.
struct HandshakeReply {
    char body[kHandshakeBodyCapacity + 1];
    text::KVLIST pairs;
};

// Asks the session's server with the stored user id and the cached package's id and debug flag,
// within 10 seconds. On kAnswered the reply holds the split answer.
HandshakeOutcome fetch_handshake(ORVSESSION* session, const ScriptPackageInfo& cached,
                                 HandshakeReply* reply);

#endif
