#include "modules/cell_buffers.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "core/memory.h"
#include "corvane/records.h"
#include "lauxlib.h"
#include "modules/buffer_blocks.h"
#include "modules/number_conversion.h"
#include "modules/orvcell_module.h"
#include "modules/record_binding.h"
#include "modules/session_access.h"

namespace {

ORVCELL* cell_at(lua_State* L, int index) { return record_at<ORVCELL>(L, index, kCellMetatable); }

}  // namespace

int vek_lua_orvcell_alloc_buffer(lua_State* L) {
    ORVCELL* cell = cell_at(L, 1);
    const uint32_t size = truncate_to_low32(luaL_checknumber(L, 2));
    ORVSESSION* session = check_script_session(L);
    if (cell == nullptr) {
        lua_pushnil(L);
        return 1;
    }
    void* block = sdk_alloc(session, size);
    if (block != nullptr && !remember_buffer_block(block, size)) {
        // Unrecorded, the block could be neither filled nor released: as good as no memory.
        sdk_free(session, block);
        block = nullptr;
    }
    cell->buffer = block;
    lua_pushlightuserdata(L, block);
    return 1;
}

int vek_lua_orvcell_copy_buffer(lua_State* L) {
    ORVCELL* cell = cell_at(L, 1);
    std::size_t string_length = 0;
    const char* data = luaL_checklstring(L, 2, &string_length);
    const int64_t length = truncate_to_int64(luaL_checknumber(L, 3));
    if (cell == nullptr || cell->buffer == nullptr || length <= 0) {
        return 0;
    }
    const auto wanted = static_cast<uint64_t>(length);
    copy_into_buffer_block(cell->buffer, data,
                           static_cast<std::size_t>(std::min<uint64_t>(wanted, string_length)));
    return 0;
}

int vek_lua_orvcell_share_buffer(lua_State* L) {
    ORVCELL* cell = cell_at(L, 1);
    const ORVCELL* other = cell_at(L, 2);
    if (cell != nullptr && other != nullptr) {
        cell->buffer = other->buffer;
    }
    return 0;
}

int vek_lua_orvcell_free_buffer(lua_State* L) {
    ORVCELL* cell = cell_at(L, 1);
    ORVSESSION* session = check_script_session(L);
    if (cell == nullptr || cell->buffer == nullptr) {
        return 0;
    }
    if (forget_buffer_block(cell->buffer)) {
        sdk_free(session, cell->buffer);
    }
    cell->buffer = nullptr;
    return 0;
}
