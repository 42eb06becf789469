// A cell's content buffer as the script manages it: blocks obtained and released through the
// session's allocation rule, filled from script strings, shared between cells.
#ifndef CORVANE_SCRIPT_MODULES_CELL_BUFFERS_H
#define CORVANE_SCRIPT_MODULES_CELL_BUFFERS_H

#include "lua.h"

// orvcell.alloc_buffer(cell, size): a new block of size bytes stored in the cell's buffer (an
// earlier block is not released, content_size is not changed), returned as a light value; a null
// light value when memory is exhausted; nil and no block for a null cell.
int vek_lua_orvcell_alloc_buffer(lua_State* L);

// orvcell.copy_buffer(cell, string, length): copies length bytes of the string to the start of
// the cell's buffer, never more than the string holds nor than the block alloc_buffer obtained; a
// buffer that is no such block (a released one, an address the script stored) takes nothing.
int vek_lua_orvcell_copy_buffer(lua_State* L);

// orvcell.share_buffer(cell, other): the cell's buffer becomes the other cell's.
int vek_lua_orvcell_share_buffer(lua_State* L);

// orvcell.free_buffer(cell): releases the cell's block and clears its buffer. Only a block that
// alloc_buffer obtained and nothing released yet is released: a block already released through a
// cell that shared it, or an address the script stored, is only cleared from this cell.
int vek_lua_orvcell_free_buffer(lua_State* L);

#endif
