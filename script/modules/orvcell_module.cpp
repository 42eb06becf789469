#include "modules/orvcell_module.h"

#include "corvane/records.h"
#include "lauxlib.h"
#include "modules/cell_buffers.h"
#include "modules/record_binding.h"
#include "modules/record_fields.h"

namespace {

using enum FieldType;

constexpr RecordField kCellFields[] = {
    {"cell_id", kSigned32, CORVANE_FIELD(ORVCELL, cell_id)},
    {"result", kSigned32, CORVANE_FIELD(ORVCELL, result)},
    {"content_id", kSigned64Low32, CORVANE_FIELD(ORVCELL, content_id)},
    {"content_size", kUnsigned32, CORVANE_FIELD(ORVCELL, content_size)},
    {"content_filename", kZeroPaddedText, CORVANE_FIELD(ORVCELL, content_filename)},
    {"url", kZeroPaddedText, CORVANE_FIELD(ORVCELL, url)},
    {"deflection", kSigned32, CORVANE_FIELD(ORVCELL, deflection)},
    {"min_time", kUnsigned32, CORVANE_FIELD(ORVCELL, min_time)},
    {"min_size", kFloat, CORVANE_FIELD(ORVCELL, min_size)},
    {"max_size", kFloat, CORVANE_FIELD(ORVCELL, max_size)},
    {"count", kUnsigned32, CORVANE_FIELD(ORVCELL, count)},
    {"size", kFloat, CORVANE_FIELD(ORVCELL, size)},
    {"angle", kFloat, CORVANE_FIELD(ORVCELL, angle)},
    {"start", kSigned32, CORVANE_FIELD(ORVCELL, start)},
};

constexpr std::string_view kBufferKey = "buffer";

int vek_lua_orvcell_get(lua_State* L) {
    const RecordArgument cell = record_argument(L, 1, kCellKind);
    const std::string_view key = check_record_key(L, 2);
    if (cell.address == nullptr) {
        lua_pushnil(L);
        return 1;
    }
    const bool is_buffer = key == kBufferKey;
    const RecordField* field = is_buffer ? nullptr : find_record_field(kCellFields, key);
    void* buffer = nullptr;
    FieldValue value;
    access_record<ORVCELL>(L, 1, cell, kCellKind, [&](ORVCELL* record) {
        if (is_buffer) {
            buffer = record->buffer;
        } else if (field != nullptr) {
            load_record_field(reinterpret_cast<const unsigned char*>(record), *field, &value);
        }
    });
    if (is_buffer) {
        if (buffer == nullptr) {
            lua_pushnil(L);
        } else {
            lua_pushlightuserdata(L, buffer);
        }
    } else if (field != nullptr) {
        push_field_value(L, *field, value);
    } else {
        push_unknown_key(L, "ORVCELL", key);
    }
    return 1;
}

int vek_lua_orvcell_set(lua_State* L) {
    const RecordArgument cell = record_argument(L, 1, kCellKind);
    const std::string_view key = check_record_key(L, 2);
    if (cell.address == nullptr) {
        return 0;
    }
    const bool is_buffer = key == kBufferKey;
    const RecordField* field = is_buffer ? nullptr : find_record_field(kCellFields, key);
    void* buffer = is_buffer ? userdata_address(L, 3) : nullptr;
    const FieldInput input = field != nullptr ? take_field_input(L, 3, *field) : FieldInput{};
    access_record<ORVCELL>(L, 1, cell, kCellKind, [&](ORVCELL* record) {
        if (is_buffer) {
            // The old block is not released: the script may still hold or share it.
            record->buffer = buffer;
        } else if (field != nullptr) {
            store_record_field(reinterpret_cast<unsigned char*>(record), *field, input);
        }
    });
    return 0;
}

int vek_lua_orvcell_convert(lua_State* L) {
    return convert_record_reference(L, kCellMetatable, sizeof(ORVCELL));
}

constexpr luaL_Reg kCellFunctions[] = {
    {"convert", vek_lua_orvcell_convert},
    {"get", vek_lua_orvcell_get},
    {"set", vek_lua_orvcell_set},
    {"alloc_buffer", vek_lua_orvcell_alloc_buffer},
    {"copy_buffer", vek_lua_orvcell_copy_buffer},
    {"share_buffer", vek_lua_orvcell_share_buffer},
    {"free_buffer", vek_lua_orvcell_free_buffer},
    {nullptr, nullptr},
};

}  // namespace

int open_orvcell_module(lua_State* L) {
    register_record_kind(L, kCellMetatable, "orvcell", kCellFunctions);
    return 0;
}
