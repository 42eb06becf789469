#include "handshake_answer.h"

#include <cstring>

#include "core/memory.h"
#include "corvane/build_settings.h"
#include "default_names.h"
#include "handshake.h"
#include "store/target_store.h"
#include "text/decimal_text.h"
#include "text/url_text.h"
#include "text_field.h"

namespace {

// http://127.0.0.1:4077/?MessageId=250&ScriptId=1, escaped as an answer would carry it.
constexpr char kLoopbackScriptUrl[] = "http%3A%2F%2F127.0.0.1%3A4077%2F%3FMessageId%3D250%26ScriptId%3D1";

uint16_t port_value(const text::KVLIST& answer, const char* name) {
    const char* value = text::kv_find(&answer, name);
    return value != nullptr ? static_cast<uint16_t>(text::decimal_value(value)) : CORVANE_DEFAULT_PORT;
}

int32_t number_value(const text::KVLIST& answer, const char* name) {
    const char* value = text::kv_find(&answer, name);
    return value != nullptr ? text::decimal_value(value) : 0;
}

template <std::size_t N>
void take_text(char (&field)[N], const text::KVLIST& answer, const char* name, const char* fallback) {
    const char* value = text::kv_find(&answer, name);
    copy_text(field, value != nullptr ? value : fallback);
}

// Both files live in the cache directory: a name that could reach outside it, or that its field
// would cut, keeps the default.
template <std::size_t N>
void take_file_name(char (&field)[N], const text::KVLIST& answer, const char* name, const char* fallback) {
    copy_text(field, fallback);
    if (const char* value = text::kv_find(&answer, name)) {
        store::take_cache_file_name(field, N, value);
    }
}

void take_user_data(ORVSESSION* session, const char* value) {
    ORVINTERNAL* internal = session->internal;
    if (internal->user_data != nullptr) {
        sdk_free(session, internal->user_data);
        internal->user_data = nullptr;
    }
    const std::size_t size = std::strlen(value) + 1;
    auto* copy = static_cast<char*>(sdk_alloc(session, static_cast<uint32_t>(size)));
    if (copy != nullptr) {
        std::memcpy(copy, value, size);
        internal->user_data = copy;
    }
}

void take_script_url(ORVINTERNAL* internal, const char* escaped) {
    // An answer's value fits the answer's size and decoding never lengthens a text; the decoded
    // URL is cut to its field.
    char decoded[kHandshakeBodyCapacity + 1];
    text::url_unescape(escaped, decoded, sizeof decoded);
    copy_text(internal->script_url, decoded);
}

// The answer itself is not signed, only the block in it: a block that the built-in key does not
// open (altered or cut on the way) must not cost the installation the key it holds.
void take_new_client_key(ORVSESSION* session, const char* text) {
    ORVINTERNAL* internal = session->internal;
    char held_key[sizeof internal->client_key];
    char held_text[sizeof internal->client_key_text];
    std::memcpy(held_key, internal->client_key, sizeof held_key);
    std::memcpy(held_text, internal->client_key_text, sizeof held_text);
    store::apply_client_key(session, text);
    if (internal->client_key[0] == '\0') {
        std::memcpy(internal->client_key, held_key, sizeof held_key);
        std::memcpy(internal->client_key_text, held_text, sizeof held_text);
    }
}

}  // namespace

void take_session_values(ORVSESSION* session, const text::KVLIST& answer) {
    ORVINTERNAL* internal = session->internal;
    internal->media_port = port_value(answer, "ContentPort");
    internal->impression_port = port_value(answer, "ImpressionPort");
    internal->audit_port = port_value(answer, "AuditPort");
    internal->target_id = number_value(answer, "UserId");
    internal->server_time = number_value(answer, "ServerTime");
    take_text(internal->session, answer, "SessionID", "");
    take_text(internal->media_server, answer, "ContentAddress", CORVANE_DEFAULT_SERVER);
    take_text(internal->impression_server, answer, "ImpressionAddress", CORVANE_DEFAULT_SERVER);
    take_text(internal->audit_server, answer, "AuditAddress", "");
    take_file_name(internal->script_filename, answer, "ScriptFilename", kDefaultScriptFilename);
    take_file_name(internal->target_filename, answer, "TargetFilename", kDefaultTargetFilename);

    // A server sends a key only with a user id it has just issued: one that no longer knew the
    // loaded user (its data made anew, or lost) gives this installation a new identity, which
    // must replace the old one, or nothing signed with the old key would ever be taken again.
    const char* client_key = text::kv_find(&answer, "ClientKey");
    if (client_key != nullptr && client_key[0] != '\0') take_new_client_key(session, client_key);
}

void take_script_values(ORVSESSION* session, const text::KVLIST& answer) {
    const char* user_data = text::kv_find(&answer, "UserData");
    if (user_data != nullptr && user_data[0] != '\0') {
        take_user_data(session, user_data);
    }
    const char* script_url = text::kv_find(&answer, "ScriptURL");
    take_script_url(session->internal, script_url != nullptr ? script_url : kLoopbackScriptUrl);
}

bool answer_disables(const text::KVLIST& answer) {
    const char* disabled = text::kv_find(&answer, "Disabled");
    return disabled != nullptr && text::decimal_value(disabled) != 0;
}
