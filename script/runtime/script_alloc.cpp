#include "script/script_alloc.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#include "core/memory.h"

extern "C" void* script_alloc(void* user_data, void* block, size_t old_size, size_t new_size) {
    auto* session = static_cast<ORVSESSION*>(user_data);
    if (new_size == 0) {
        sdk_free(session, block);
        return nullptr;
    }
    // The session's allocation rule takes a 32-bit size, as the host's allocator does.
    if (new_size > std::numeric_limits<uint32_t>::max()) {
        return nullptr;
    }
    void* moved = sdk_alloc(session, static_cast<uint32_t>(new_size));
    if (moved == nullptr) {
        return nullptr;
    }
    if (old_size != 0) {
        std::memcpy(moved, block, std::min(old_size, new_size));
        sdk_free(session, block);
    }
    return moved;
}
