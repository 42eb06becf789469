// The script's access to cell records by field name, and to their content buffers.
#ifndef CORVANE_SCRIPT_MODULES_ORVCELL_MODULE_H
#define CORVANE_SCRIPT_MODULES_ORVCELL_MODULE_H

#include "corvane/records.h"
#include "lua.h"
#include "modules/record_binding.h"

inline constexpr char kCellMetatable[] = "ORVCELL*";
inline constexpr RecordKindInfo kCellKind{kCellMetatable, sizeof(ORVCELL), RecordKind::kCell, "cell"};

// Registers the global table "orvcell" and the metatable "ORVCELL*", whose handlers are its get
// and set. Leaves the stack as it was;
// returns 0.
int open_orvcell_module(lua_State* L);

#endif
