#include "script/error_text.h"

#include <cstdio>

#include "core/log.h"

std::string error_text(lua_State* state, int index) {
    switch (lua_type(state, index)) {
        case LUA_TSTRING: {
            size_t size = 0;
            const char* text = lua_tolstring(state, index, &size);
            return std::string(text, size);
        }
        case LUA_TNUMBER: {
            char number[LUAI_MAXNUMBER2STR];
            std::snprintf(number, sizeof number, LUA_NUMBER_FMT, lua_tonumber(state, index));
            return number;
        }
        default:
            return std::string("(error object is a ") + lua_typename(state, lua_type(state, index)) +
                   " value)";
    }
}

void log_error_value(ORVSESSION* session, const char* function, lua_State* state) noexcept {
    try {
        sdk_log(session, ORV_LOG_SESSION, "%s(): %s\n", function, error_text(state, -1).c_str());
    } catch (...) {
        sdk_log(session, ORV_LOG_SESSION, "%s(): not enough memory\n", function);
    }
}
