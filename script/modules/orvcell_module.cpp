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
    auto* cell = record_at<ORVCELL>(L, 1, kCellMetatable);
    const std::string_view key = check_record_key(L, 2);
    if (cell == nullptr) {
        lua_pushnil(L);
    } else if (key == kBufferKey) {
        if (cell->buffer == nullptr) {
            lua_pushnil(L);
        } else {
            lua_pushlightuserdata(L, cell->buffer);
        }
    } else if (const RecordField* field = find_record_field(kCellFields, key)) {
        push_record_field(L, reinterpret_cast<const unsigned char*>(cell), *field);
    } else {
        push_unknown_key(L, "ORVCELL", key);
    }
    return 1;
}

int vek_lua_orvcell_set(lua_State* L) {
    auto* cell = record_at<ORVCELL>(L, 1, kCellMetatable);
    const std::string_view key = check_record_key(L, 2);
    if (cell == nullptr) {
        return 0;
    }
    if (key == kBufferKey) {
        // The old block is not released: the script may still hold or share it.
        cell->buffer = userdata_address(L, 3);
    } else if (const RecordField* field = find_record_field(kCellFields, key)) {
        write_record_field(L, 3, reinterpret_cast<unsigned char*>(cell), *field);
    }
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
