// A session's interpreter: its creation, and its closing, which waits for the script threads
// still running on it.
#ifndef CORVANE_SCRIPT_INTERPRETER_H
#define CORVANE_SCRIPT_INTERPRETER_H

#include "corvane/records.h"
#include "lua.h"

// The standard panic handler's message, written to standard error.
inline constexpr char kPanicFormat[] = "PANIC: unprotected error in call to Lua API (%s)\n";

// A new main state whose memory comes from the session's allocation rule, with the standard
// panic handler. Null when the memory for it is refused.
lua_State* interpreter_create(ORVSESSION* session);

// What all threads of one interpreter share and no other open interpreter has: it names the
// interpreter that made a critical section.
const void* interpreter_identity(lua_State* state);

// Script threads hold the interpreter while they run on it, so that a close asked for meanwhile
// cannot free what they still touch: it is carried out when the last hold ends, on that thread.
// A hold may throw std::bad_alloc, and then holds nothing.
void interpreter_hold(lua_State* state);
void interpreter_release(lua_State* state);

// Deletes the state's listed critical sections and closes it, now or at the end of the last hold.
// The session's allocation rule frees the section records.
void interpreter_close(ORVSESSION* session, lua_State* state);

// Gives back the storage of the holds when the library unloads, once no script thread runs.
void release_interpreter_hold_records() noexcept;

#endif
