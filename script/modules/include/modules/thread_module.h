// The script's threads, timed waits and critical sections. Script threads run on interpreter
// threads of the session's one interpreter; the critical sections are the script's way of keeping
// them and the API calls from overlapping, and the runtime's section list knows every one of them.
//
// Objects, each a full userdata under its metatable's name:
//   "HTHREAD"           a platform::Thread* (null when the thread could not be started)
//   "HEVENT"            a platform::Event* (null when it could not be made, and after delete)
//   "CRITICAL_SECTION"  the platform::CriticalSection itself, at the start of the userdata
// A thread object closes its handle when it is collected, and so does an event that was never
// deleted; the thread itself runs on. A critical section stays valid until it is deleted or the
// interpreter closes, whether or not the script still refers to it.
#ifndef CORVANE_SCRIPT_MODULES_THREAD_MODULE_H
#define CORVANE_SCRIPT_MODULES_THREAD_MODULE_H

#include "lua.h"

inline constexpr char kThreadType[] = "HTHREAD";
inline constexpr char kEventType[] = "HEVENT";
inline constexpr char kCriticalSectionType[] = "CRITICAL_SECTION";

// Registers the metatables "HTHREAD", "HEVENT" and "CRITICAL_SECTION", then the global table
// "thread". Leaves the stack as it was; returns 0.
int open_thread_module(lua_State* L);

#endif
