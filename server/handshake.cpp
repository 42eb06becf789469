// The session handshake: who the user is, where the other servers are, the user's key at first
// contact and the script package to run.
#include <limits>

#include "client_key.h"
#include "endpoints.h"

namespace server {
namespace {

constexpr int kHandshakeAnswer = 500;
// The client reads at most this much of the answer.
constexpr size_t kAnswerCapacity = 1023;
constexpr int kKeyAttempts = 16;

// Draws keys until one makes a block the client can read (a block beginning with a zero byte
// reads as no key: one in 256 do).
bool add_keyed_user(ServerContext& context, bool counted, int32_t* user, std::string* block) {
    for (int attempt = 0; attempt < kKeyAttempts; ++attempt) {
        const std::string key = random_hex_digits();
        *block = client_key_block(key, context.signing_key());
        if (!block->empty()) {
            *user = context.store().add_user(key, context.now(), counted);
            return true;
        }
    }
    return false;
}

void add_pair(std::string& body, const char* name, const std::string& value) {
    if (!body.empty()) body += '&';
    body += name;
    body += '=';
    body += value;
}

}  // namespace

Reply handshake(const Target& target, ServerContext& context) {
    const auto app_id = query_number(target, "ApplicationId", std::numeric_limits<int32_t>::min(),
                                     std::numeric_limits<int32_t>::max());
    if (!app_id) return refused(400, "handshake: ApplicationId must be a decimal number");
    for (const char* key : {"Platform", "UserId", "Level", "script_ver", "SDKVersion", "Consent"}) {
        if (target.query.count(key) != 0 && !query_number(target, key, std::numeric_limits<int64_t>::min(),
                                                          std::numeric_limits<int64_t>::max())) {
            return refused(400, std::string("handshake: ") + key + " must be a decimal number");
        }
    }
    const auto application = context.recent_application(static_cast<int32_t>(*app_id));
    if (!application) return refused(404, "handshake: unknown application " + std::to_string(*app_id));

    // Only a first contact makes a user: no UserId, 0, or a number that cannot name one. Any
    // other id is answered as a known user is, whether the store holds it or not, so that probes
    // neither add users nor learn which ids exist; a client the server forgot finds out at its
    // first upload (403) and then asks for a new user.
    const int64_t asked_user = query_number(target, "UserId", std::numeric_limits<int64_t>::min(),
                                            std::numeric_limits<int64_t>::max())
                                   .value_or(0);
    // A client whose player has not consented keeps no identity: each of its sessions is a first
    // contact, with a user of that session alone, which the figure of users leaves out.
    const bool consents = query_number(target, "Consent", std::numeric_limits<int64_t>::min(),
                                       std::numeric_limits<int64_t>::max())
                              .value_or(1) != 0;
    const bool first_contact =
        !consents || asked_user <= 0 || asked_user > std::numeric_limits<int32_t>::max();
    int32_t user = first_contact ? 0 : static_cast<int32_t>(asked_user);
    std::string key_block;
    if (first_contact && !add_keyed_user(context, consents, &user, &key_block)) {
        return refused(500, "handshake: the signing key cannot make client keys");
    }
    const std::string session = context.session_ids().issue(user, application->id);
    context.store().add_session(session, user, application->id, context.now());

    const std::string address = context.address();
    const std::string port = std::to_string(context.port());
    std::string body;
    add_pair(body, "SessionID", session);
    add_pair(body, "UserId", std::to_string(user));
    add_pair(body, "ServerTime", std::to_string(context.now()));
    for (const char* role : {"Content", "Impression", "Audit"}) {
        add_pair(body, (std::string(role) + "Address").c_str(), address);
        add_pair(body, (std::string(role) + "Port").c_str(), port);
    }
    if (!key_block.empty()) add_pair(body, "ClientKey", key_block);
    add_pair(body, "ScriptURL",
             percent_escaped("http://" + address + ":" + port +
                             "/?MessageId=250&ScriptId=" + std::to_string(application->script)));
    if (!application->enabled) add_pair(body, "Disabled", "1");
    if (body.size() > kAnswerCapacity) return refused(500, "handshake: the answer does not fit the client");

    Reply reply;
    set_message_id(reply, kHandshakeAnswer);
    reply.body = std::move(body);
    return reply;
}

}  // namespace server
