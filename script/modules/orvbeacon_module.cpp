#include "modules/orvbeacon_module.h"

#include "corvane/records.h"
#include "lauxlib.h"
#include "modules/record_binding.h"
#include "modules/record_fields.h"
#include "modules/registry_table.h"

namespace {

using enum FieldType;

constexpr RecordField kBeaconFields[] = {
    {"beacon_id", kSigned32, CORVANE_FIELD(ORVBEACON, beacon_id)},
    {"data_size", kUnsigned32, CORVANE_FIELD(ORVBEACON, data_size)},
};

constexpr std::string_view kUserDataKey = "user_data";

// The strings that beacons' user_data point into, keyed by beacon address: Lua does not move a
// string, so its characters stay where the beacon points while this table holds it.
constexpr char kUserDataStrings = 0;

// Anchors a text value for the beacon before the field points at it, so that a memory error
// leaves both the old string and the field; any other value lets the old string go and clears
// the field.
void write_user_data(lua_State* L, ORVBEACON* beacon, int value_index) {
    const bool is_text = lua_isstring(L, value_index) != 0;
    // A number becomes a string in its slot here, and that string is the one anchored.
    const char* characters = is_text ? lua_tostring(L, value_index) : nullptr;
    push_registry_table(L, &kUserDataStrings);
    lua_pushlightuserdata(L, beacon);
    if (is_text) {
        lua_pushvalue(L, value_index);
    } else {
        lua_pushnil(L);
    }
    lua_rawset(L, -3);
    lua_pop(L, 1);
    beacon->user_data = const_cast<char*>(characters);
}

int vek_lua_orvbeacon_get(lua_State* L) {
    auto* beacon = record_at<ORVBEACON>(L, 1, kBeaconMetatable);
    const std::string_view key = check_record_key(L, 2);
    if (beacon == nullptr) {
        lua_pushnil(L);
    } else if (key == kUserDataKey) {
        if (beacon->user_data == nullptr) {
            lua_pushnil(L);
        } else {
            lua_pushstring(L, beacon->user_data);
        }
    } else if (const RecordField* field = find_record_field(kBeaconFields, key)) {
        push_record_field(L, reinterpret_cast<const unsigned char*>(beacon), *field);
    } else {
        push_unknown_key(L, "ORVBEACON", key);
    }
    return 1;
}

int vek_lua_orvbeacon_set(lua_State* L) {
    auto* beacon = record_at<ORVBEACON>(L, 1, kBeaconMetatable);
    const std::string_view key = check_record_key(L, 2);
    if (beacon == nullptr) {
        return 0;
    }
    if (key == kUserDataKey) {
        write_user_data(L, beacon, 3);
    } else if (const RecordField* field = find_record_field(kBeaconFields, key)) {
        write_record_field(L, 3, reinterpret_cast<unsigned char*>(beacon), *field);
    }
    return 0;
}

int vek_lua_orvbeacon_convert(lua_State* L) {
    return convert_record_reference(L, kBeaconMetatable, sizeof(ORVBEACON));
}

constexpr luaL_Reg kBeaconFunctions[] = {
    {"convert", vek_lua_orvbeacon_convert},
    {"get", vek_lua_orvbeacon_get},
    {"set", vek_lua_orvbeacon_set},
    {nullptr, nullptr},
};

}  // namespace

int open_orvbeacon_module(lua_State* L) {
    register_record_kind(L, kBeaconMetatable, "orvbeacon", kBeaconFunctions);
    return 0;
}
