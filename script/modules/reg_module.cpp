#include "modules/reg_module.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/log.h"
#include "lauxlib.h"
#include "modules/number_conversion.h"
#include "modules/registry_values.h"
#include "modules/session_access.h"
#include "platform/registry.h"

namespace {

constexpr uint32_t kRegistryLogLevel = ORV_LOG_ERROR | ORV_LOG_SESSION;
// reg.get_string's room, terminating zero included: longer stored texts fail to read.
constexpr uint32_t kTextRoom = 1024;

// out starts zeroed and is zero again after a failed read, whose content the registry leaves
// unspecified.
void read_or_log(ORVSESSION* session, const char* getter, const char* name, void* out, uint32_t out_size,
                 const void* fallback, uint32_t fallback_size, uint32_t type) {
    std::memset(out, 0, out_size);
    if (!reg_read_value(name, out, out_size, fallback, fallback_size, type)) {
        std::memset(out, 0, out_size);
        sdk_log(session, kRegistryLogLevel, "%s(): error reading from registry\n", getter);
    }
}

int write_or_log(lua_State* L, ORVSESSION* session, const char* setter, const char* name, const void* data,
                 uint32_t size, uint32_t type) {
    const bool stored = reg_write_value(name, data, size, type);
    if (!stored) {
        sdk_log(session, kRegistryLogLevel, "%s(): error setting value in registry\n", setter);
    }
    lua_pushboolean(L, stored);
    return 1;
}

uint32_t text_size(const char* text) { return static_cast<uint32_t>(std::strlen(text) + 1); }

// The number getters: a name and a fallback number from the script, the stored number or the
// fallback, stored, back. Both report under the 32-bit getter's name.
template <typename Stored, typename Fallback>
Stored get_number(lua_State* L, Fallback (*convert)(lua_Number), uint32_t type) {
    const char* name = luaL_checkstring(L, 1);
    const Fallback fallback = convert(luaL_checknumber(L, 2));
    ORVSESSION* session = check_script_session(L);
    Stored value;
    read_or_log(session, "vek_lua_reg_get_int", name, &value, sizeof value, &fallback, sizeof fallback,
                type);
    return value;
}

int vek_lua_reg_get_int(lua_State* L) {
    const auto value = get_number<uint32_t>(L, truncate_to_low32, platform::kRegistryDword);
    lua_pushnumber(L, static_cast<int32_t>(value));
    return 1;
}

int vek_lua_reg_get_int64(lua_State* L) {
    const auto value = get_number<uint64_t>(L, truncate_to_int64, platform::kRegistryQword);
    lua_pushnumber(L, static_cast<lua_Number>(value));
    return 1;
}

int vek_lua_reg_get_string(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    const char* fallback = luaL_checkstring(L, 2);
    ORVSESSION* session = check_script_session(L);
    char text[kTextRoom];
    read_or_log(session, "vek_lua_reg_get_string", name, text, sizeof text, fallback, text_size(fallback),
                platform::kRegistryString);
    // A stored text may fill the room without a terminating zero.
    const char* end = std::find(text, text + sizeof text, '\0');
    lua_pushlstring(L, text, static_cast<size_t>(end - text));
    return 1;
}

template <typename Number>
int set_number(lua_State* L, const char* setter, Number (*convert)(lua_Number), uint32_t type) {
    const char* name = luaL_checkstring(L, 1);
    const Number value = convert(luaL_checknumber(L, 2));
    ORVSESSION* session = check_script_session(L);
    return write_or_log(L, session, setter, name, &value, sizeof value, type);
}

int vek_lua_reg_set_int(lua_State* L) {
    return set_number(L, "vek_lua_reg_set_int", truncate_to_low32, platform::kRegistryDword);
}

int vek_lua_reg_set_int64(lua_State* L) {
    return set_number(L, "vek_lua_reg_set_int64", truncate_to_int64, platform::kRegistryQword);
}

int vek_lua_reg_set_string(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    const char* value = luaL_checkstring(L, 2);
    ORVSESSION* session = check_script_session(L);
    return write_or_log(L, session, "vek_lua_reg_set_string", name, value, text_size(value),
                        platform::kRegistryString);
}

constexpr luaL_Reg kRegFunctions[] = {
    {"get_int", vek_lua_reg_get_int},
    {"get_int64", vek_lua_reg_get_int64},
    {"get_string", vek_lua_reg_get_string},
    {"set_int", vek_lua_reg_set_int},
    {"set_int64", vek_lua_reg_set_int64},
    {"set_string", vek_lua_reg_set_string},
    {nullptr, nullptr},
};

}  // namespace

int open_reg_module(lua_State* L) {
    luaL_register(L, "reg", kRegFunctions);
    lua_pop(L, 1);
    return 0;
}
