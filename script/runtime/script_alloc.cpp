#include "script/script_alloc.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "corvane/records.h"

namespace {

void release(const ORVSESSION* session, void* block) {
    if (session->free_callback != nullptr) {
        session->free_callback(block);
    } else {
        std::free(block);
    }
}

void* obtain(const ORVSESSION* session, size_t size) {
    if (session->alloc_callback != nullptr) {
        // The host's allocator takes a 32-bit size; a larger request cannot be met by it.
        if (size > std::numeric_limits<uint32_t>::max()) {
            return nullptr;
        }
        return session->alloc_callback(static_cast<uint32_t>(size));
    }
    return std::malloc(size);
}

}  // namespace

extern "C" void* script_alloc(void* user_data, void* block, size_t old_size, size_t new_size) {
    const auto* session = static_cast<const ORVSESSION*>(user_data);
    if (new_size == 0) {
        release(session, block);
        return nullptr;
    }
    void* moved = obtain(session, new_size);
    if (moved == nullptr) {
        return nullptr;
    }
    if (old_size != 0) {
        std::memcpy(moved, block, std::min(old_size, new_size));
        release(session, block);
    }
    return moved;
}
