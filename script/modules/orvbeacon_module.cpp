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

// Anchors a text value for the beacon, so that a memory error leaves both the old string and the
// field; any other value lets the old string go. Returns the characters the field is to take:
// null for a value that is no text.
const char* anchor_user_data(lua_State* L, const ORVBEACON* beacon, int value_index) {
    const bool is_text = lua_isstring(L, value_index) != 0;
    // A number becomes a string in its slot here, and that string is the one anchored.
    const char* characters = is_text ? lua_tostring(L, value_index) : nullptr;
    push_registry_table(L, &kUserDataStrings);
    lua_pushlightuserdata(L, const_cast<ORVBEACON*>(beacon));
    if (is_text) {
        lua_pushvalue(L, value_index);
    } else {
        lua_pushnil(L);
    }
    lua_rawset(L, -3);
    lua_pop(L, 1);
    return characters;
}

int vek_lua_orvbeacon_get(lua_State* L) {
    const RecordArgument beacon = record_argument(L, 1, kBeaconKind);
    const std::string_view key = check_record_key(L, 2);
    if (beacon.address == nullptr) {
        lua_pushnil(L);
        return 1;
    }
    const bool is_user_data = key == kUserDataKey;
    const RecordField* field = is_user_data ? nullptr : find_record_field(kBeaconFields, key);
    const char* user_data = nullptr;
    FieldValue value;
    access_record<ORVBEACON>(L, 1, beacon, kBeaconKind, [&](ORVBEACON* record) {
        if (is_user_data) {
            user_data = record->user_data;
        } else if (field != nullptr) {
            load_record_field(reinterpret_cast<const unsigned char*>(record), *field, &value);
        }
    });
    if (is_user_data) {
        if (user_data == nullptr) {
            lua_pushnil(L);
        } else {
            lua_pushstring(L, user_data);
        }
    } else if (field != nullptr) {
        push_field_value(L, *field, value);
    } else {
        push_unknown_key(L, "ORVBEACON", key);
    }
    return 1;
}

int vek_lua_orvbeacon_set(lua_State* L) {
    const RecordArgument beacon = record_argument(L, 1, kBeaconKind);
    const std::string_view key = check_record_key(L, 2);
    if (beacon.address == nullptr) {
        return 0;
    }
    const bool is_user_data = key == kUserDataKey;
    const RecordField* field = is_user_data ? nullptr : find_record_field(kBeaconFields, key);
    const FieldInput input = field != nullptr ? take_field_input(L, 3, *field) : FieldInput{};
    const char* user_data = nullptr;
    if (is_user_data) {
        // Checked before the string is anchored under the address.
        access_record<ORVBEACON>(L, 1, beacon, kBeaconKind, [](ORVBEACON*) {});
        user_data = anchor_user_data(L, static_cast<ORVBEACON*>(beacon.address), 3);
    }
    access_record<ORVBEACON>(L, 1, beacon, kBeaconKind, [&](ORVBEACON* record) {
        if (is_user_data) {
            record->user_data = const_cast<char*>(user_data);
        } else if (field != nullptr) {
            store_record_field(reinterpret_cast<unsigned char*>(record), *field, input);
        }
    });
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
