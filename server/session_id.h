// Session ids that vouch for themselves: random digits and a keyed digest of them with the user
// and the application the handshake named. Any server holding the same signing key recognises
// the sessions of any other, with nothing looked up, so a session's row need not be on disk
// before the handshake answers.
#ifndef CORVANE_SERVER_SESSION_ID_H
#define CORVANE_SERVER_SESSION_ID_H

#include <cstdint>
#include <string>
#include <string_view>

#include "pack/signing_key.h"

namespace server {

class SessionIds {
public:
    explicit SessionIds(const pack::SigningKey& key);

    // 32 lowercase hexadecimal digits, as long as an id of random digits alone.
    std::string issue(int32_t user, int32_t app) const;
    // Whether the id is one that issue gave for that user and application.
    bool vouches_for(std::string_view session, int32_t user, int32_t app) const;

private:
    std::string mark(std::string_view random_digits, int32_t user, int32_t app) const;

    std::string secret_;
};

}  // namespace server

#endif
