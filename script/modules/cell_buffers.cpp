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

RecordArgument cell_argument(lua_State* L, int index) { return record_argument(L, index, kCellKind); }

// Refuses a light value that is no live cell before anything is obtained for it.
void check_cell(lua_State* L, int index, const RecordArgument& cell) {
    access_record<ORVCELL>(L, index, cell, kCellKind, [](ORVCELL*) {});
}

void* cell_buffer(lua_State* L, int index, const RecordArgument& cell) {
    void* buffer = nullptr;
    access_record<ORVCELL>(L, index, cell, kCellKind,
                           [&buffer](ORVCELL* record) { buffer = record->buffer; });
    return buffer;
}

void set_cell_buffer(lua_State* L, int index, const RecordArgument& cell, void* buffer) {
    access_record<ORVCELL>(L, index, cell, kCellKind,
                           [buffer](ORVCELL* record) { record->buffer = buffer; });
}

}  // namespace

int vek_lua_orvcell_alloc_buffer(lua_State* L) {
    const RecordArgument cell = cell_argument(L, 1);
    const uint32_t size = truncate_to_low32(luaL_checknumber(L, 2));
    ORVSESSION* session = check_script_session(L);
    if (cell.address == nullptr) {
        lua_pushnil(L);
        return 1;
    }
    check_cell(L, 1, cell);
    void* block = sdk_alloc(session, size);
    if (block != nullptr && !remember_buffer_block(block, size)) {
        // Unrecorded, the block could be neither filled nor released: as good as no memory.
        sdk_free(session, block);
        block = nullptr;
    }
    bool stored = true;
    if (!cell.light) {
        static_cast<ORVCELL*>(cell.address)->buffer = block;
    } else {
        stored = access_live_record(L, cell.address, RecordKind::kCell, [block](void* record) {
            static_cast<ORVCELL*>(record)->buffer = block;
        });
    }
    // A cell forgotten since the check takes no block: it goes back at once.
    if (!stored) {
        if (block != nullptr && forget_buffer_block(block)) {
            sdk_free(session, block);
        }
        refuse_record(L, 1, kCellKind);
    }
    lua_pushlightuserdata(L, block);
    return 1;
}

int vek_lua_orvcell_copy_buffer(lua_State* L) {
    const RecordArgument cell = cell_argument(L, 1);
    std::size_t string_length = 0;
    const char* data = luaL_checklstring(L, 2, &string_length);
    const int64_t length = truncate_to_int64(luaL_checknumber(L, 3));
    if (cell.address == nullptr) {
        return 0;
    }
    void* buffer = cell_buffer(L, 1, cell);
    if (buffer == nullptr || length <= 0) {
        return 0;
    }
    const auto wanted = static_cast<uint64_t>(length);
    copy_into_buffer_block(buffer, data,
                           static_cast<std::size_t>(std::min<uint64_t>(wanted, string_length)));
    return 0;
}

int vek_lua_orvcell_share_buffer(lua_State* L) {
    const RecordArgument cell = cell_argument(L, 1);
    const RecordArgument other = cell_argument(L, 2);
    if (cell.address != nullptr && other.address != nullptr) {
        set_cell_buffer(L, 1, cell, cell_buffer(L, 2, other));
    }
    return 0;
}

int vek_lua_orvcell_free_buffer(lua_State* L) {
    const RecordArgument cell = cell_argument(L, 1);
    ORVSESSION* session = check_script_session(L);
    if (cell.address == nullptr) {
        return 0;
    }
    void* buffer = nullptr;
    access_record<ORVCELL>(L, 1, cell, kCellKind, [&buffer](ORVCELL* record) {
        buffer = record->buffer;
        record->buffer = nullptr;
    });
    if (buffer != nullptr && forget_buffer_block(buffer)) {
        sdk_free(session, buffer);
    }
    return 0;
}
