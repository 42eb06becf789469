// The interpreter's allocation function: every block of a session's interpreter comes from the
// session's allocation rule.
#ifndef CORVANE_SCRIPT_SCRIPT_ALLOC_H
#define CORVANE_SCRIPT_SCRIPT_ALLOC_H

#include <cstddef>

// A lua_Alloc whose user data is the ORVSESSION. Each of the session's two callbacks stands in for
// its own runtime-heap function. A resize always moves the block, shrinking as well as growing,
// since a host allocator has no resize of its own. Null when the new size is 0 or cannot be had;
// the old block is then untouched (or, for size 0, released).
extern "C" void* script_alloc(void* user_data, void* block, size_t old_size, size_t new_size);

#endif
