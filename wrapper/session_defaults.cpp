#include "wrapper/session_defaults.h"

#include <cstring>

#include "wrapper/start_settings.h"

namespace {

constexpr uint32_t kCacheSize = 10000000;
constexpr uint32_t kImpressionSize = 100;

}  // namespace

// The server stays unset: the session's start fills in the built-in one, unless a start's
// settings name another first.
void apply_session_defaults(ORVSESSION* session) {
    std::memset(session, 0, sizeof *session);
    apply_client_settings(session, default_client_settings());
    std::memset(session->server, 0, sizeof session->server);
    session->port = 0;
    session->cache_size = kCacheSize;
    session->impression_size = kImpressionSize;
}
