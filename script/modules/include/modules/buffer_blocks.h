// The content blocks that orvcell.alloc_buffer obtained and that are not yet released, with their
// sizes. A cell keeps only its block's address, so this is what bounds a copy into the block and
// what tells a block of ours from any other address a script has stored in a cell.
//
// Process-wide, like the blocks themselves: a block outlives the interpreter that obtained it
// until the script releases it, possibly in a later session. Safe to use from several threads.
#ifndef CORVANE_SCRIPT_MODULES_BUFFER_BLOCKS_H
#define CORVANE_SCRIPT_MODULES_BUFFER_BLOCKS_H

#include <cstddef>
#include <cstdint>

// Records a new block; false when there was no memory to record it.
bool remember_buffer_block(const void* block, uint32_t size) noexcept;

// Forgets the block; false when it was not recorded (then it must not be released).
bool forget_buffer_block(const void* block) noexcept;

// Copies up to length bytes of data to the start of the block, never past its recorded size;
// nothing when the block is not recorded. Returns the number of bytes copied. A release of the
// block from another thread waits for the copy.
std::size_t copy_into_buffer_block(void* block, const char* data, std::size_t length) noexcept;

// Gives the records' memory back; blocks still recorded are forgotten. Only for the library's own
// teardown, once no script can run any more.
void release_buffer_block_records() noexcept;

#endif
