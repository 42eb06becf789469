#include "core/memory.h"

#include <cstdlib>

void* sdk_alloc(ORVSESSION* session, uint32_t size) {
    if (session->alloc_callback != nullptr) {
        return session->alloc_callback(size);
    }
    return std::malloc(size);
}

void sdk_free(ORVSESSION* session, void* block) {
    if (session->free_callback != nullptr) {
        session->free_callback(block);
        return;
    }
    std::free(block);
}
