#include <cstddef>
#include <cstdio>
#include <cstring>

#include "core/identity_consent.h"
#include "handshake.h"
#include "net/http.h"
#include "platform/clock.h"

namespace {

constexpr int kPlatform = 1;
constexpr int kSdkVersionNumber = 2201;
constexpr int32_t kAnswerMessageId = 500;
constexpr int32_t kHandshakeSeconds = 10;

}  // namespace

HandshakeOutcome fetch_handshake(ORVSESSION* session, const ScriptPackageInfo& cached,
                                 HandshakeReply* reply) {
    // The host's server text may fill its field without a terminator.
    const void* server_end = std::memchr(session->server, '\0', sizeof session->server);
    const int server_length =
        static_cast<int>(server_end != nullptr ? static_cast<const char*>(server_end) - session->server
                                               : static_cast<std::ptrdiff_t>(sizeof session->server));
    // Without consent the server is asked for a user of this session alone, which it keeps out of
    // its count of users: the client sends no id either way.
    char url[256];
    std::snprintf(url, sizeof url,
                  "http://%.*s:%d/?MessageId=100&Platform=%d&ApplicationId=%d&UserId=%lld&Level=%d"
                  "&script_ver=%d&SDKVersion=%d%s",
                  server_length, session->server, session->port, kPlatform,
                  static_cast<int32_t>(session->app_id),
                  static_cast<long long>(session->internal->target_id), cached.is_debug, cached.id,
                  kSdkVersionNumber, identity_kept() ? "" : "&Consent=0");

    net::HTTPHEADER header{};
    int32_t received = 0;
    const auto deadline = static_cast<int32_t>(platform::calendar_seconds() + kHandshakeSeconds);
    if (net::get_http_buffer(session, url, &header, reply->body, kHandshakeBodyCapacity, &received,
                             kHandshakeSeconds, deadline) != ORV_OK) {
        return HandshakeOutcome::kUnreachable;
    }
    if (header.message_id != kAnswerMessageId) {
        return HandshakeOutcome::kNotAnswered;
    }
    reply->body[received >= 0 && received <= kHandshakeBodyCapacity ? received : 0] = '\0';
    text::kv_split(&reply->pairs, '=', '&', reply->body);
    return HandshakeOutcome::kAnswered;
}
