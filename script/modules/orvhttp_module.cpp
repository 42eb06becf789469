// The transfers run without the interpreter lock, so that another script thread can run, and
// abort them, while one waits on the network. Lua lets the lock go before it calls a C function
// and takes it back inside every lua_* call the function makes. Each function therefore fetches
// all its arguments first, runs its transfer touching no Lua API, and only then pushes its
// results. What the transfer reads from the stack (the url, the string written into) stays
// anchored there, and no other thread uses this script thread's stack meanwhile.
//
// get_buffer writes the reply body over the bytes of the string the script passed, because the
// client scripts read it from there. Lua keeps one object per distinct string content and hashes
// it once, so the write shows through every value sharing that object: a literal with the same
// content changes with it, and the changed string equals only itself (not a fresh string with the
// same bytes). Scripts therefore pass freshly made strings (string.rep) and copy the body out
// (string.sub). The write never goes past the string's length.
//
// Transfer failures come back as result codes; only wrong arguments raise script errors.
#include "modules/orvhttp_module.h"

#include <cstdint>
#include <cstring>
#include <limits>

#include "lauxlib.h"
#include "modules/no_throw.h"
#include "modules/number_conversion.h"
#include "modules/script_cache_path.h"
#include "modules/session_access.h"
#include "net/http.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace {

// Seconds a GET waits for each step.
constexpr int32_t kWaitSeconds = 10;
// Seconds from now to the deadline of a GET, and the upload's timeout, unless the script passes
// one.
constexpr int32_t kDefaultDeadlineSeconds = 60;
constexpr int32_t kDefaultUploadTimeout = 60;

int32_t default_deadline() {
    return static_cast<int32_t>(platform::calendar_seconds() + kDefaultDeadlineSeconds);
}

// An optional argument counts when the call reaches its position, whatever its value: a nil or a
// text that is no number passes 0.
int32_t optional_integer(lua_State* L, int argument_count, int position, int32_t fallback) {
    if (argument_count < position) {
        return fallback;
    }
    return static_cast<int32_t>(truncate_to_low32(lua_tonumber(L, position)));
}

// The transfers need the internal record, which a stopped session has released.
ORVSESSION* check_started_session(lua_State* L) {
    ORVSESSION* session = check_script_session(L);
    if (session->internal == nullptr) {
        luaL_error(L, "the session is not started");
    }
    return session;
}

void set_number(lua_State* L, const char* key, lua_Number value) {
    lua_pushnumber(L, value);
    lua_setfield(L, -2, key);
}

// The info table of a GET from what its reply record holds.
void push_info(lua_State* L, const net::HTTPHEADER& header) {
    lua_createtable(L, 0, 4);
    set_number(L, "retcode", header.status);
    set_number(L, "message_id", header.message_id);
    lua_pushlstring(L, header.lines, strnlen(header.lines, sizeof header.lines));
    lua_setfield(L, -2, "buffer");
    const int count = header.fields.count < text::kKvMaxPairs ? header.fields.count : text::kKvMaxPairs;
    lua_createtable(L, 0, count);
    for (int index = 0; index < count; ++index) {
        const text::KVLIST::Pair& pair = header.fields.pairs[index];
        lua_pushstring(L, pair.name);
        lua_pushstring(L, pair.value);
        lua_rawset(L, -3);
    }
    lua_setfield(L, -2, "kvl");
}

int orvhttp_get_file(lua_State* L) {
    const int argument_count = lua_gettop(L);
    const char* url = luaL_checkstring(L, 1);
    const char* name = luaL_checkstring(L, 2);
    ORVSESSION* session = check_started_session(L);
    char16_t path[platform::kMaxPathUnits];
    cache_path_or_empty(L, name, path);
    // An existing file is continued by default.
    platform::FileTimes times{};
    const bool exists = without_exceptions(false, [&] { return platform::stat_wide(path, &times); });
    const int32_t deadline = optional_integer(L, argument_count, 3, default_deadline());
    const int32_t if_modified_since =
        optional_integer(L, argument_count, 4, exists ? times.modification_time : 0);
    const int32_t resume_offset =
        optional_integer(L, argument_count, 5, exists ? static_cast<int32_t>(times.size) : 0);

    net::HTTPHEADER header{};
    const int32_t result = without_exceptions(ORV_ERR_NETWORK, [&] {
        return net::get_http_file(session, url, &header, path, if_modified_since, kWaitSeconds,
                                  resume_offset, deadline);
    });

    lua_pushnumber(L, result);
    push_info(L, header);
    return 2;
}

int orvhttp_get_buffer(lua_State* L) {
    const int argument_count = lua_gettop(L);
    const char* url = luaL_checkstring(L, 1);
    size_t length = 0;
    char* buffer = const_cast<char*>(luaL_checklstring(L, 2, &length));
    const int32_t deadline = optional_integer(L, argument_count, 3, default_deadline());
    ORVSESSION* session = check_started_session(L);

    const auto capacity =
        static_cast<int32_t>(length < static_cast<size_t>(std::numeric_limits<int32_t>::max())
                                 ? length
                                 : static_cast<size_t>(std::numeric_limits<int32_t>::max()));
    net::HTTPHEADER header{};
    int32_t received = 0;
    const int32_t result = without_exceptions(ORV_ERR_NETWORK, [&] {
        return net::get_http_buffer(session, url, &header, buffer, capacity, &received, kWaitSeconds,
                                    deadline);
    });

    lua_pushnumber(L, result);
    push_info(L, header);
    return 2;
}

int orvhttp_send_chunked_file(lua_State* L) {
    const int argument_count = lua_gettop(L);
    const char* target = luaL_checkstring(L, 1);
    const char* name = luaL_checkstring(L, 2);
    const int32_t timeout = optional_integer(L, argument_count, 3, kDefaultUploadTimeout);
    ORVSESSION* session = check_started_session(L);
    char16_t path[platform::kMaxPathUnits];
    cache_path_or_empty(L, name, path);

    // The field is filled from the handshake's answer; a terminated copy holds even when the
    // answer filled it to its last byte.
    const ORVINTERNAL& internal = *session->internal;
    char host[sizeof internal.impression_server + 1] = {};
    std::memcpy(host, internal.impression_server, sizeof internal.impression_server);
    int32_t sent = 0;
    int32_t size = 0;
    net::UploadReply reply{};
    const int32_t result = without_exceptions(ORV_ERR_NETWORK, [&] {
        return net::http_send_chunked_file(session, host, internal.impression_port, target, path, &sent,
                                           &size, timeout, &reply);
    });

    lua_pushnumber(L, result);
    lua_pushnumber(L, sent);
    lua_pushnumber(L, size);
    // What the server said: the script alone knows what the file held, so it checks the body.
    lua_pushnumber(L, reply.status);
    lua_pushlstring(L, reply.body, static_cast<size_t>(reply.body_length));
    lua_pushnumber(L, reply.message_id);
    return 6;
}

int orvhttp_abort(lua_State* L) {
    ORVSESSION* session = check_started_session(L);
    without_exceptions(false, [&] {
        net::http_abort(session);
        return true;
    });
    return 0;
}

constexpr luaL_Reg kOrvhttpFunctions[] = {
    {"get_file", orvhttp_get_file},
    {"get_buffer", orvhttp_get_buffer},
    {"send_chunked_file", orvhttp_send_chunked_file},
    {"abort", orvhttp_abort},
    {nullptr, nullptr},
};

}  // namespace

int open_orvhttp_module(lua_State* L) {
    luaL_register(L, "orvhttp", kOrvhttpFunctions);
    lua_pop(L, 1);
    return 0;
}
