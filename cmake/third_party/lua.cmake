# Lua 5.1.5 from Debian's source package (Debian's patches applied by the fetch). This file only
# finds the sources and names their parts: the library's interpreter (script/runtime/lua_build)
# and the parser-enabled compiler (tools/luac) build them with different choices. Included by
# both directories, so it sets its variables in the includer's scope every time.
include(DebianSource)

corvane_debian_source(lua5.1 _lua_tree)
set(CORVANE_LUA_SOURCE_DIR "${_lua_tree}/src")
if(NOT EXISTS "${CORVANE_LUA_SOURCE_DIR}/lundump.c")
    message(FATAL_ERROR "${_lua_tree} is not a Lua 5.1 source tree")
endif()
# The chunk format, the lock points and the stubbed parser entry are those of 5.1.5.
file(STRINGS "${CORVANE_LUA_SOURCE_DIR}/lua.h" _lua_release REGEX "define LUA_RELEASE")
if(NOT _lua_release MATCHES "\"Lua 5\\.1\\.5\"")
    message(FATAL_ERROR "${_lua_tree} is not Lua 5.1.5 (${_lua_release})")
endif()

# The core without the source parser, lexer and code generator.
set(CORVANE_LUA_CORE_SOURCES)
foreach(_name lapi ldebug ldo ldump lfunc lgc lmem lobject lopcodes lstate lstring ltable ltm
              lundump lvm lzio)
    list(APPEND CORVANE_LUA_CORE_SOURCES "${CORVANE_LUA_SOURCE_DIR}/${_name}.c")
endforeach()
set(CORVANE_LUA_PARSER_SOURCES)
foreach(_name lparser llex lcode)
    list(APPEND CORVANE_LUA_PARSER_SOURCES "${CORVANE_LUA_SOURCE_DIR}/${_name}.c")
endforeach()
set(CORVANE_LUA_LIBRARY_SOURCES)
foreach(_name lauxlib lbaselib ldblib liolib lmathlib loadlib loslib lstrlib ltablib linit)
    list(APPEND CORVANE_LUA_LIBRARY_SOURCES "${CORVANE_LUA_SOURCE_DIR}/${_name}.c")
endforeach()
set(CORVANE_LUA_LUAC_SOURCES "${CORVANE_LUA_SOURCE_DIR}/luac.c" "${CORVANE_LUA_SOURCE_DIR}/print.c")

# corvane_lua_upstream_options(<target>)
# Lua's own code is compiled as C with its own optimisation, whatever ours; it is not ours to warn
# about and must not add warnings to a -Werror build.
function(corvane_lua_upstream_options target)
    # Lua 5.1 hashes and folds integers with arithmetic that may overflow (a table key of
    # -2^31, for one); -fwrapv makes that wrap as the code expects instead of being undefined.
    target_compile_options(${target} PRIVATE -O2 -w -fwrapv)
    target_include_directories(${target} SYSTEM PRIVATE "${CORVANE_LUA_SOURCE_DIR}")
    if(CORVANE_SANITIZE MATCHES "undefined")
        # Lua 5.1 turns numbers into ints with a plain cast wherever a number may be an index
        # (lua_number2int), out of range ones included: by design, not a finding.
        target_compile_options(${target} PRIVATE -fno-sanitize=float-cast-overflow)
    endif()
endfunction()
