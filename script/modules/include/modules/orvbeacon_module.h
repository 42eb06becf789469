// The script's access to beacon records by field name. A beacon's user_data refers to the
// characters of a script string, which the module keeps referenced for as long as the beacon
// refers to it.
#ifndef CORVANE_SCRIPT_MODULES_ORVBEACON_MODULE_H
#define CORVANE_SCRIPT_MODULES_ORVBEACON_MODULE_H

#include "corvane/records.h"
#include "lua.h"
#include "modules/record_binding.h"

inline constexpr char kBeaconMetatable[] = "ORVBEACON*";
inline constexpr RecordKindInfo kBeaconKind{kBeaconMetatable, sizeof(ORVBEACON), RecordKind::kBeacon,
                                            "beacon"};

// Registers the global table "orvbeacon" and the metatable "ORVBEACON*", whose handlers are its
// get and set. Leaves the stack as it was;
// returns 0.
int open_orvbeacon_module(lua_State* L);

#endif
