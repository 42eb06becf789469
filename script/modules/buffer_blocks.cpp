#include "modules/buffer_blocks.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

namespace {

struct BufferBlocks {
    std::mutex lock;
    std::unordered_map<const void*, uint32_t> sizes;
};

// Never destroyed: exit handlers run while the worker may still be loading content into a block.
// The library's teardown gives its storage back instead.
BufferBlocks& buffer_blocks() {
    alignas(BufferBlocks) static unsigned char storage[sizeof(BufferBlocks)];
    static BufferBlocks* const blocks = new (storage) BufferBlocks;
    return *blocks;
}

}  // namespace

bool remember_buffer_block(const void* block, uint32_t size) noexcept {
    BufferBlocks& blocks = buffer_blocks();
    const std::lock_guard guard(blocks.lock);
    try {
        blocks.sizes[block] = size;
        return true;
    } catch (...) {
        return false;
    }
}

bool forget_buffer_block(const void* block) noexcept {
    BufferBlocks& blocks = buffer_blocks();
    const std::lock_guard guard(blocks.lock);
    return blocks.sizes.erase(block) != 0;
}

std::size_t copy_into_buffer_block(void* block, const char* data, std::size_t length) noexcept {
    BufferBlocks& blocks = buffer_blocks();
    const std::lock_guard guard(blocks.lock);
    const auto found = blocks.sizes.find(block);
    if (found == blocks.sizes.end()) {
        return 0;
    }
    const std::size_t copied = std::min<std::size_t>(length, found->second);
    std::memcpy(block, data, copied);
    return copied;
}

void release_buffer_block_records() noexcept {
    BufferBlocks& blocks = buffer_blocks();
    const std::lock_guard guard(blocks.lock);
    std::unordered_map<const void*, uint32_t>().swap(blocks.sizes);
}
