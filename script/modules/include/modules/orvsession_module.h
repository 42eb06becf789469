// The script's access to its session record and the internal state behind it by field name, and
// the notifications it passes to the host.
//
// Reading "cache_dir" gives the wide directory text as UTF-8 on every target. Writing it takes the
// script string's bytes as UTF-16 code units, low byte first.
#ifndef CORVANE_SCRIPT_MODULES_ORVSESSION_MODULE_H
#define CORVANE_SCRIPT_MODULES_ORVSESSION_MODULE_H

#include "lua.h"

// Registers the global table "orvsession" and the metatable "ORVSESSION*", whose handlers are its
// get and set, then the globals orv_notifycache and orv_notifyprogress. Leaves the stack as it
// was; returns 0.
int open_orvsession_module(lua_State* L);

#endif
