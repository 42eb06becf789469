// The start turns a filled-in session record into a running session: the internal record, the
// cache directory, the target store, the handshake, the client script package and finally the
// client script with its own start.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "core/current_session.h"
#include "core/identity_consent.h"
#include "core/internal_record.h"
#include "core/log.h"
#include "core/memory.h"
#include "corvane/api.h"
#include "corvane/build_settings.h"
#include "corvane/version.h"
#include "crypto/rsa.h"
#include "default_names.h"
#include "handshake.h"
#include "handshake_answer.h"
#include "modules/module_registry.h"
#include "net/http_connection.h"
#include "package/script_package.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/socket.h"
#include "platform/text_encoding.h"
#include "script/call_threads.h"
#include "script/script_runtime.h"
#include "script/section_list.h"
#include "script_call.h"
#include "store/target_store.h"
#include "text/kv_list.h"
#include "text_field.h"

namespace {

// The result of running the client script when it cannot be run.
constexpr int32_t kScriptNotRun = 1;

// A record left attached in state 0 by a failed start is reused as it stands.
int32_t attach_new_internal(ORVSESSION* session) {
    if (session->internal != nullptr) {
        return ORV_OK;
    }
    auto* internal = static_cast<ORVINTERNAL*>(sdk_alloc(session, sizeof(ORVINTERNAL)));
    if (internal == nullptr) {
        sdk_log(session, ORV_LOG_ERROR | ORV_LOG_SESSION,
                "orv_start_session(): error allocating ORVINTERNAL\n");
        return ORV_ERR_NO_MEMORY;
    }
    std::memset(internal, 0, sizeof *internal);
    internal->sdk_state = ORV_STATE_NONE;
    // Zero is a descriptor (the game's standard input), so no socket has to be said.
    internal->http_socket = platform::kNoSocket;
    attach_internal(session, internal);
    return ORV_OK;
}

void apply_server_defaults(ORVSESSION* session) {
    if (session->server[0] == '\0' || session->port == 0) {
        copy_text(session->server, CORVANE_DEFAULT_SERVER);
        session->port = CORVANE_DEFAULT_PORT;
    }
}

void strip_trailing_slash(ORVSESSION* session) {
    const std::size_t length = wide_text_length(session->cache_dir);
    if (length > 0 && length < std::size(session->cache_dir) && session->cache_dir[length - 1] == u'/') {
        session->cache_dir[length - 1] = u'\0';
    }
}

bool cache_dir_exists(const ORVSESSION* session) {
    // A name without its terminating zero cannot name a directory; never read past the field.
    if (wide_text_length(session->cache_dir) == std::size(session->cache_dir)) {
        return false;
    }
    platform::FileTimes times{};
    return platform::stat_wide(session->cache_dir, &times);
}

// A game that gets -18 learns from the log which folder it gave and why it was refused. The
// system's reason is added where the platform's call left one in errno.
void log_cache_dir_failure(ORVSESSION* session, const char* what, int error_number) {
    char folder[platform::kMaxPathUnits];
    const bool terminated = wide_text_length(session->cache_dir) < std::size(session->cache_dir);
    if (!terminated || platform::wide_to_narrow(session->cache_dir, folder, sizeof folder) < 0) {
        copy_text(folder, "(a name that does not fit)");
    }
    sdk_log(session, ORV_LOG_ERROR | ORV_LOG_SESSION, "orv_start_session(): cache folder \"%s\" %s%s%s\n",
            folder, what, error_number != 0 ? ": " : "",
            error_number != 0 ? std::strerror(error_number) : "");
}

// Without the player's consent the session is a first contact every time: nothing of an earlier
// identity is read, and the files it was kept in go, so that a later start cannot send it either.
void start_without_identity(ORVSESSION* session) {
    ORVINTERNAL* internal = session->internal;
    if (!store::tdb_forget(session)) {
        sdk_log(
            session, ORV_LOG_ERROR | ORV_LOG_SESSION,
            "orv_start_session(): a target file of an earlier identity cannot be deleted; it is not used\n");
    }
    // A record left by a failed start may still hold the identity it loaded.
    internal->target_id = 0;
    std::memset(internal->client_key, 0, sizeof internal->client_key);
    std::memset(internal->client_key_text, 0, sizeof internal->client_key_text);
    std::memset(internal->target_key, 0, sizeof internal->target_key);
    sdk_log(session, ORV_LOG_SESSION,
            "orv_start_session(): no consent: an identity for this session only\n");
}

// "none" in any letter case means the server publishes no package for this session.
bool script_url_asks_download(const ORVINTERNAL* internal) {
    const char* url = internal->script_url;
    return url[0] != '\0' && !text::equals_ignoring_case(url, "none");
}

// Takes over the answer, saves the target store and brings the package up to date. 0 to go on
// with the package in hand; otherwise the start's result.
int32_t take_answer(ORVSESSION* session, const text::KVLIST& answer, ScriptPackageInfo* package) {
    sdk_log(session, ORV_LOG_SESSION, "orv_start_session(): MORVEN success");
    take_session_values(session, answer);
    if (identity_kept()) store::tdb_save(session);
    take_script_values(session, answer);
    ORVINTERNAL* internal = session->internal;
    if (answer_disables(answer)) {
        sdk_log(session, ORV_LOG_SESSION, "\norv_start_session(): DISABLED\n");
        internal->sdk_state = ORV_STATE_DISABLED;
        script_release(session, package);
        return ORV_ERR_DISABLED;
    }
    if (script_url_asks_download(internal) && package->is_debug == 0 &&
        script_download(session, package) == ORV_OK) {
        // A fetched package that fails the check is dropped: a cached one that passed runs on.
        if (const int32_t checked = script_take_download(session, package);
            checked != ORV_OK && package->valid == 0) {
            return checked;
        }
    }
    return ORV_OK;
}

// Frees what a start that failed after the script run leaves: the interpreter and the record.
int32_t drop_session(ORVSESSION* session, int32_t result) {
    script_close(session);
    free_internal(session);
    return result;
}

// From the verified package to the script's own start.
int32_t run_client_script(ORVSESSION* session, ScriptPackageInfo* package) {
    if (script_run(session, package) != ORV_OK) {
        free_internal(session);
        return kScriptNotRun;
    }
    if (script_register_modules(session) != ORV_OK || script_create_call_threads(session) != ORV_OK ||
        prepare_script_calls(session) != ORV_OK) {
        return drop_session(session, ORV_ERR_SCRIPT);
    }
    const ScriptAnswer answer =
        call_script(session, {.function = "orv_start_session", .slot = kStartSessionSlot});
    if (answer.failed) {
        sdk_log(session, ORV_LOG_SESSION, "orv_start_session(): %s\n", answer.error.c_str());
    }
    if (session->internal == nullptr) {
        // The script stopped the session during its own start; the teardown has run.
        return answer.failed ? ORV_ERR_SCRIPT : ORV_OK;
    }
    if (answer.failed) {
        vek_lua_leave_critical_sections();
        return drop_session(session, ORV_ERR_SCRIPT);
    }
    if (session->internal->sdk_state != ORV_STATE_OFFLINE) {
        session->internal->sdk_state = ORV_STATE_RUNNING;
    }
    // sdk_version is what the servers know this client by; the log names the release itself.
    // Only a session that runs says so: failed starts keep the log they always had.
    sdk_log(session, ORV_LOG_SESSION, "orv_start_session(): Corvane client %s, %s\n", CORVANE_VERSION,
            session->internal->sdk_state == ORV_STATE_OFFLINE ? "offline" : "running");
    return ORV_OK;
}

}  // namespace

extern "C" int32_t orv_start_session(ORVSESSION* session) {
    if (session == nullptr || session->app_id == 0) {
        return ORV_ERR_NO_SESSION;
    }
    if (session->internal != nullptr && session->internal->sdk_state != ORV_STATE_NONE) {
        return ORV_ERR_STARTED;
    }
    set_current_session(session);
    std::srand(static_cast<unsigned>(platform::calendar_seconds()));
    net::net_startup();
    rsa_load_key();
    store::build_sdk_version(session->sdk_version, sizeof session->sdk_version);

    if (const int32_t result = attach_new_internal(session); result != ORV_OK) {
        return result;
    }
    ORVINTERNAL* internal = session->internal;
    copy_text(internal->script_filename, kDefaultScriptFilename);
    copy_text(internal->target_filename, kDefaultTargetFilename);
    apply_server_defaults(session);
    strip_trailing_slash(session);

    errno = 0;
    if (!cache_dir_exists(session)) {
        log_cache_dir_failure(session, "cannot be found", errno);
        free_internal(session);
        return ORV_ERR_CACHE_DIR;
    }
    // A file in the folder's place would fail every write of the cache, later and obscurely.
    if (!platform::is_directory(session->cache_dir)) {
        log_cache_dir_failure(session, "is not a folder", 0);
        free_internal(session);
        return ORV_ERR_CACHE_DIR;
    }
    errno = 0;
    if (platform::set_attributes(session->cache_dir, platform::kAttributeNormal) == 0) {
        log_cache_dir_failure(session, "cannot be made writable", errno);
        return ORV_ERR_CACHE_DIR;
    }
    if (identity_kept()) {
        store::tdb_load(session);
    } else {
        start_without_identity(session);
    }

    ScriptPackageInfo package{};
    script_verify(session, &package);
    HandshakeReply reply;
    switch (fetch_handshake(session, package, &reply)) {
        case HandshakeOutcome::kUnreachable:
            internal->sdk_state = ORV_STATE_OFFLINE;
            break;
        case HandshakeOutcome::kNotAnswered:
            break;
        case HandshakeOutcome::kAnswered:
            if (const int32_t result = take_answer(session, reply.pairs, &package); result != ORV_OK) {
                return result;
            }
            break;
    }
    if (package.valid == 0) {
        free_internal(session);
        return ORV_ERR_NETWORK;
    }
    return run_client_script(session, &package);
}
