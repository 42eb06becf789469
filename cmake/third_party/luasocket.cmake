# LuaSocket's core (the "socket.core" C module) from Debian's luasocket source package, compiled
# by our build as a static, hidden part of the library against the library's Lua. Debian's part of
# the package may be missing from the archive; the upstream tarball alone builds the core.
include_guard(GLOBAL)
include(DebianSource)

corvane_debian_source(luasocket _luasocket_tree ALLOW_ORIG_ONLY)
set(_luasocket_dir "${_luasocket_tree}/src")
if(NOT EXISTS "${_luasocket_dir}/luasocket.c" OR NOT EXISTS "${_luasocket_dir}/wsocket.c")
    message(FATAL_ERROR "${_luasocket_tree} is not a LuaSocket source tree")
endif()

set(_luasocket_sources)
foreach(_name luasocket timeout buffer io auxiliar options inet tcp udp except select)
    list(APPEND _luasocket_sources "${_luasocket_dir}/${_name}.c")
endforeach()
# The Lua 5.1/5.2 shims came with 3.0.
if(EXISTS "${_luasocket_dir}/compat.c")
    list(APPEND _luasocket_sources "${_luasocket_dir}/compat.c")
endif()
if(WIN32)
    list(APPEND _luasocket_sources "${_luasocket_dir}/wsocket.c")
else()
    list(APPEND _luasocket_sources "${_luasocket_dir}/usocket.c")
endif()

add_library(corvane_luasocket STATIC ${_luasocket_sources})
# Its own build's optimisation; its code is not ours to warn about.
target_compile_options(corvane_luasocket PRIVATE -O2 -w)
# An empty LUASOCKET_API keeps its opener hidden: the library exports only its own interface.
target_compile_definitions(corvane_luasocket PRIVATE LUASOCKET_API=)
target_include_directories(corvane_luasocket SYSTEM PRIVATE "${_luasocket_dir}")
target_link_libraries(corvane_luasocket PUBLIC corvane_lua)
if(WIN32)
    # The Windows Sockets level its upstream build targets.
    target_compile_definitions(corvane_luasocket PRIVATE WINVER=0x0501)
    target_link_libraries(corvane_luasocket PUBLIC ws2_32)
endif()
set_target_properties(corvane_luasocket PROPERTIES
    C_VISIBILITY_PRESET hidden
    POSITION_INDEPENDENT_CODE ON)
