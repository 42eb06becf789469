#include "modules/orvsession_module.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "core/identity_consent.h"
#include "corvane/records.h"
#include "lauxlib.h"
#include "modules/notify_functions.h"
#include "modules/record_binding.h"
#include "modules/record_fields.h"
#include "modules/registry_table.h"
#include "modules/utf16_to_utf8.h"
#include "script/session_global.h"

namespace {

using enum FieldType;
constexpr RecordPart kInternal = RecordPart::kInternal;

constexpr RecordField kSessionFields[] = {
    {"app_id", kUnsigned32, CORVANE_FIELD(ORVSESSION, app_id)},
    {"server", kText, CORVANE_FIELD(ORVSESSION, server)},
    {"port", kUnsigned16, CORVANE_FIELD(ORVSESSION, port)},
    {"cache_size", kUnsigned32, CORVANE_FIELD(ORVSESSION, cache_size)},
    {"debug_level", kUnsigned32, CORVANE_FIELD(ORVSESSION, debug_level)},
    {"impression_size", kUnsigned32, CORVANE_FIELD(ORVSESSION, impression_size)},
    {"manual_impression_commit", kUnsigned8, CORVANE_FIELD(ORVSESSION, manual_impression_commit)},
    {"target_id", kSigned64Low32, CORVANE_FIELD(ORVINTERNAL, target_id), true, kInternal},
    {"session", kText, CORVANE_FIELD(ORVINTERNAL, session), true, kInternal},
    {"script_url", kText, CORVANE_FIELD(ORVINTERNAL, script_url), true, kInternal},
    {"media_server", kText, CORVANE_FIELD(ORVINTERNAL, media_server), true, kInternal},
    {"impression_server", kText, CORVANE_FIELD(ORVINTERNAL, impression_server), true, kInternal},
    {"media_port", kUnsigned16, CORVANE_FIELD(ORVINTERNAL, media_port), true, kInternal},
    {"impression_port", kUnsigned16, CORVANE_FIELD(ORVINTERNAL, impression_port), true, kInternal},
    {"http_state", kUnsigned16, CORVANE_FIELD(ORVINTERNAL, http_state), true, kInternal},
    {"sdk_state", kUnsigned16, CORVANE_FIELD(ORVINTERNAL, sdk_state), true, kInternal},
    {"server_time", kSigned32, CORVANE_FIELD(ORVINTERNAL, server_time), true, kInternal},
    {"client_key", kText, CORVANE_FIELD(ORVINTERNAL, client_key), false, kInternal},
    {"http_abort_request", kUnsigned8, CORVANE_FIELD(ORVINTERNAL, http_abort_request), true, kInternal},
    {"sdk_version", kText, CORVANE_FIELD(ORVSESSION, sdk_version), false},
    {"game_version", kText, CORVANE_FIELD(ORVSESSION, game_version), false},
};

constexpr std::string_view kCacheDirKey = "cache_dir";
constexpr std::string_view kUserDataKey = "user_data";
// Read-only: whether the script may keep what would identify the player beyond this session.
constexpr std::string_view kKeepsIdentityKey = "keeps_identity";
constexpr std::size_t kCacheDirUnits = sizeof(ORVSESSION::cache_dir) / sizeof(char16_t);

// The size of each user-data block, keyed by its address, taken when the script first writes it:
// the block then still holds the copy that session start made, a terminated text filling it. A
// shorter text written later must not shrink the room of the next one.
constexpr char kUserDataRooms = 0;

// The record the field lives in: the session or its internal state, null when there is none.
unsigned char* field_base(ORVSESSION* session, const RecordField& field) {
    void* base = field.part == RecordPart::kInternal ? static_cast<void*>(session->internal)
                                                     : static_cast<void*>(session);
    return static_cast<unsigned char*>(base);
}

// The session in argument 1; null for a value that is no record. A light value that is not the
// session is refused: it could be any address.
ORVSESSION* check_session_argument(lua_State* L) {
    ORVSESSION* session = session_at(L, 1);
    if (session == nullptr && lua_type(L, 1) == LUA_TLIGHTUSERDATA && lua_touserdata(L, 1) != nullptr) {
        luaL_argerror(L, 1, "not the live session");
    }
    return session;
}

void push_cache_dir(lua_State* L, const ORVSESSION* session) {
    char text[kCacheDirUnits * kUtf8BytesPerUnit];
    const std::size_t length = utf16_to_utf8(session->cache_dir, kCacheDirUnits, text);
    lua_pushlstring(L, text, length);
}

void write_cache_dir(lua_State* L, int value_index, ORVSESSION* session) {
    if (!lua_isstring(L, value_index)) {
        return;
    }
    std::size_t length = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(lua_tolstring(L, value_index, &length));
    const std::size_t available = std::min(length / 2, kCacheDirUnits - 1);
    std::size_t units = 0;
    for (; units < available; ++units) {
        const auto unit = static_cast<char16_t>(bytes[2 * units] | (bytes[2 * units + 1] << 8));
        if (unit == u'\0') {
            break;
        }
        session->cache_dir[units] = unit;
    }
    session->cache_dir[units] = u'\0';
}

void push_user_data(lua_State* L, const ORVINTERNAL* internal) {
    if (internal->user_data == nullptr) {
        lua_pushnil(L);
    } else {
        lua_pushstring(L, internal->user_data);
    }
}

// The room of the block, recorded at its first write. May raise the interpreter's memory error,
// before anything is written.
std::size_t user_data_room(lua_State* L, const char* block) {
    push_registry_table(L, &kUserDataRooms);
    lua_pushlightuserdata(L, const_cast<char*>(block));
    lua_rawget(L, -2);
    std::size_t room = 0;
    if (lua_isnumber(L, -1)) {
        room = static_cast<std::size_t>(lua_tonumber(L, -1));
    } else {
        room = std::strlen(block) + 1;
        lua_pushlightuserdata(L, const_cast<char*>(block));
        lua_pushnumber(L, static_cast<lua_Number>(room));
        lua_rawset(L, -4);
    }
    lua_pop(L, 2);
    return room;
}

void write_user_data(lua_State* L, int value_index, ORVINTERNAL* internal) {
    if (internal->user_data == nullptr || !lua_isstring(L, value_index)) {
        return;
    }
    std::size_t length = 0;
    const char* text = lua_tolstring(L, value_index, &length);
    const std::size_t room = user_data_room(L, internal->user_data);
    copy_text_into(internal->user_data, room, text, length);
}

// The session record is the session itself: a light value of any other address, or a full userdata,
// would let a script write session fields (and follow its internal pointer) into memory of its choice.
int vek_lua_orvsession_get(lua_State* L) {
    const std::string_view key = check_record_key(L, 2);
    ORVSESSION* session = check_session_argument(L);
    const RecordField* field = find_record_field(kSessionFields, key);
    if (session == nullptr) {
        lua_pushnil(L);
    } else if (key == kCacheDirKey) {
        push_cache_dir(L, session);
    } else if (key == kKeepsIdentityKey) {
        lua_pushboolean(L, identity_kept() ? 1 : 0);
    } else if (key == kUserDataKey) {
        if (session->internal == nullptr) {
            lua_pushnil(L);
        } else {
            push_user_data(L, session->internal);
        }
    } else if (field == nullptr) {
        push_unknown_key(L, "ORVSESSION", key);
    } else if (const unsigned char* base = field_base(session, *field)) {
        push_record_field(L, base, *field);
    } else {
        lua_pushnil(L);
    }
    return 1;
}

int vek_lua_orvsession_set(lua_State* L) {
    const std::string_view key = check_record_key(L, 2);
    ORVSESSION* session = check_session_argument(L);
    if (session == nullptr) {
        return 0;
    }
    if (key == kCacheDirKey) {
        write_cache_dir(L, 3, session);
    } else if (key == kUserDataKey) {
        if (session->internal != nullptr) {
            write_user_data(L, 3, session->internal);
        }
    } else if (const RecordField* field = find_record_field(kSessionFields, key)) {
        if (unsigned char* base = field_base(session, *field)) {
            write_record_field(L, 3, base, *field);
        }
    }
    return 0;
}

constexpr luaL_Reg kSessionFunctions[] = {
    {"get", vek_lua_orvsession_get},
    {"set", vek_lua_orvsession_set},
    {nullptr, nullptr},
};

}  // namespace

int open_orvsession_module(lua_State* L) {
    register_record_kind(L, kSessionMetatable, "orvsession", kSessionFunctions);
    register_notify_functions(L);
    return 0;
}
