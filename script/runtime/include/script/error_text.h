// The text of a script error value, for logs.
#ifndef CORVANE_SCRIPT_ERROR_TEXT_H
#define CORVANE_SCRIPT_ERROR_TEXT_H

#include <string>

#include "corvane/records.h"
#include "lua.h"

// Strings as they are and numbers as Lua writes them; other values by their type. The value is
// not converted in place (that could need the interpreter's memory and raise). Throws only
// std::bad_alloc.
std::string error_text(lua_State* state, int index);

// Logs "<function>(): <text of the value on top>" at ORV_LOG_SESSION.
void log_error_value(ORVSESSION* session, const char* function, lua_State* state) noexcept;

#endif
