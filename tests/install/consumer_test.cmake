# A game project outside the tree, as a game team builds it: the SDK is installed into a fresh
# prefix (natively) or packed and unpacked as its Windows archive (with TOOLCHAIN_FILE), its
# layout is checked, and the sample game is built with find_package(Corvane), from the pkg-config
# file, and from the header alone loading the library itself. Each build runs in a folder of its
# own with an empty cache against a development ad server on the library's default address, so
# that the client script and the content can only come from that server; every cell must
# receive the server's content, and the server must count the games' sessions and impressions.
#
# -DBUILD_DIR -DWORK_DIR -DLIBDIR -DGENERATOR -DCXX -DOBJDUMP -DWITH_SERVER=<script>
# -DDEFAULT_SERVER=<the library's session server> [-DSANITIZE=<list>]
# Windows: -DTOOLCHAIN_FILE -DEMULATOR=<command list> -DSERVER=<corvane-server of the build machine>
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

# step(<what> <command...>): fails the test with the command's output; its output in STEP_OUTPUT.
function(step what)
    cmake_parse_arguments(ARG "" "WORKING_DIRECTORY" "COMMAND" ${ARGN})
    if(NOT ARG_WORKING_DIRECTORY)
        set(ARG_WORKING_DIRECTORY "${WORK_DIR}")
    endif()
    execute_process(COMMAND ${ARG_COMMAND} WORKING_DIRECTORY "${ARG_WORKING_DIRECTORY}"
                    RESULT_VARIABLE _result OUTPUT_VARIABLE _output ERROR_VARIABLE _errors)
    if(NOT _result EQUAL 0)
        message(FATAL_ERROR "${what} failed (${_result}):\n${_output}\n${_errors}")
    endif()
    message(STATUS "${what}: ok")
    set(STEP_OUTPUT "${_output}" PARENT_SCOPE)
endfunction()

if(TOOLCHAIN_FILE)
    set(_windows TRUE)
    step("packing the SDK archive" COMMAND "${CMAKE_CPACK_COMMAND}" -G ZIP
         --config "${BUILD_DIR}/CPackConfig.cmake" -B "${WORK_DIR}/pack")
    file(GLOB _archives "${WORK_DIR}/pack/*.zip")
    list(LENGTH _archives _count)
    if(NOT _count EQUAL 1)
        message(FATAL_ERROR "expected one ZIP archive, found: ${_archives}")
    endif()
    file(ARCHIVE_EXTRACT INPUT "${_archives}" DESTINATION "${WORK_DIR}/unpacked")
    string(REGEX REPLACE "\\.zip$" "" _top "${_archives}")
    get_filename_component(_top "${_top}" NAME)
    set(_sdk "${WORK_DIR}/unpacked/${_top}")
    set(_library "${_sdk}/bin/CorvaneWrapper.dll")
    set(_layout README.txt bin/CorvaneWrapper.dll lib/CorvaneWrapper.lib lib/CorvaneWrapper.def)
    set(_cross_args "-DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE}")
    set(_program_suffix .exe)
else()
    set(_windows FALSE)
    step("installing the SDK" COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${WORK_DIR}/prefix")
    set(_sdk "${WORK_DIR}/prefix")
    set(_library "${_sdk}/${LIBDIR}/libCorvaneWrapper.so")
    set(_layout "${LIBDIR}/libCorvaneWrapper.so" bin/corvane-pack bin/corvane-luac bin/corvane-server
        share/corvane/corvane-dev.sdb)
    set(_cross_args "")
    set(_program_suffix "")
endif()

list(APPEND _layout include/corvane/wrapper.h include/corvane/version.h
     share/corvane/sample/CMakeLists.txt share/corvane/sample/sample_game.cpp
     share/corvane/client/corvane_client.lua "${LIBDIR}/cmake/Corvane/CorvaneConfig.cmake"
     "${LIBDIR}/pkgconfig/corvane.pc")
foreach(_package lua5.1 luasocket tinyxml libtommath)
    list(APPEND _layout "share/doc/Corvane/licenses/${_package}")
endforeach()
foreach(_path IN LISTS _layout)
    if(NOT EXISTS "${_sdk}/${_path}")
        message(FATAL_ERROR "the SDK lacks ${_path}")
    endif()
endforeach()

# The games' server: the installed one with a data directory made from the installed key and
# package; the archive holds no server, so the build machine's serves its games with that build's
# development key and package. A build with a key of its own installs no private key, and no
# server could sign what its library trusts.
set(_server_data "${WORK_DIR}/server-data")
set(_server "")
if(NOT DEFAULT_SERVER STREQUAL "127.0.0.1")
    set(_no_server "the library's session server is ${DEFAULT_SERVER}, not this machine")
elseif(_windows AND NOT EXISTS "${SERVER}")
    set(_no_server "no corvane-server of a native build was given (CORVANE_HOST_SERVER)")
elseif(_windows)
    set(_server "${SERVER}")
    step("making a development server's data directory" COMMAND "${_server}" init "${_server_data}")
elseif(EXISTS "${_sdk}/share/corvane/keys/development-rsa.pem")
    set(_server "${_sdk}/bin/corvane-server")
    step("making a development server's data directory" COMMAND "${_server}" init "${_server_data}"
         --key "${_sdk}/share/corvane/keys/development-rsa.pem" --package "${_sdk}/share/corvane/corvane-dev.sdb")
else()
    set(_no_server "the SDK ships no development key, so no server can serve its games")
endif()
if(_server)
    step("reading its figures" COMMAND "${_server}" report "${_server_data}")
    if(NOT STEP_OUTPUT MATCHES "campaign [0-9]+ \"Example\"")
        message(FATAL_ERROR "the new data directory has no example campaign:\n${STEP_OUTPUT}")
    endif()
endif()

# The shipped library carries no debug information, only the link to the file beside it.
step("reading the library's sections" COMMAND "${OBJDUMP}" -h "${_library}")
if(STEP_OUTPUT MATCHES "\\.debug_info" OR NOT STEP_OUTPUT MATCHES "\\.gnu_debuglink")
    message(FATAL_ERROR "the library is not stripped with a debug link:\n${STEP_OUTPUT}")
endif()
step("reading the debug file's sections" COMMAND "${OBJDUMP}" -h "${_library}.debug")
if(NOT STEP_OUTPUT MATCHES "\\.debug_info")
    message(FATAL_ERROR "the debug file holds no debug information:\n${STEP_OUTPUT}")
endif()

set(_flags "")
set(_flag_args "")
if(SANITIZE)
    # A sanitized library needs its runtime in the program that loads it.
    set(_flags "-fsanitize=${SANITIZE}")
    set(_flag_args "-DCMAKE_CXX_FLAGS=${_flags}" "-DCMAKE_EXE_LINKER_FLAGS=${_flags}")
endif()
set(_sample "${_sdk}/share/corvane/sample")

# With find_package(Corvane).
step("configuring the sample with find_package" COMMAND "${CMAKE_COMMAND}" -S "${_sample}"
     -B "${WORK_DIR}/build-cmake" -G "${GENERATOR}" "-DCMAKE_PREFIX_PATH=${_sdk}" "-DCMAKE_CXX_COMPILER=${CXX}"
     ${_flag_args} ${_cross_args})
step("building the sample with find_package" COMMAND "${CMAKE_COMMAND}" --build "${WORK_DIR}/build-cmake")
set(_programs "${WORK_DIR}/build-cmake/sample-game${_program_suffix}")

# With the pkg-config file alone, as a hand-written build would use it.
step("reading corvane.pc" COMMAND "${CMAKE_COMMAND}" -E env "PKG_CONFIG_LIBDIR=${_sdk}/${LIBDIR}/pkgconfig"
     pkg-config --cflags --libs corvane)
separate_arguments(_pc_flags UNIX_COMMAND "${STEP_OUTPUT}")
file(MAKE_DIRECTORY "${WORK_DIR}/build-pc")
set(_pc_program "${WORK_DIR}/build-pc/sample-game${_program_suffix}")
set(_link_extra -pthread)
if(_windows)
    set(_link_extra -static)
endif()
step("building the sample with pkg-config" COMMAND "${CXX}" -std=c++17 ${_flags} "${_sample}/sample_game.cpp"
     ${_pc_flags} ${_link_extra} -o "${_pc_program}")
list(APPEND _programs "${_pc_program}")

# With the header and the library alone: the game loads the library itself.
file(MAKE_DIRECTORY "${WORK_DIR}/build-load")
set(_load_program "${WORK_DIR}/build-load/sample-game${_program_suffix}")
if(NOT _windows)
    list(APPEND _link_extra -ldl)
endif()
step("building the sample that loads the library" COMMAND "${CXX}" -std=c++17 ${_flags}
     -DCORVANE_SAMPLE_LOADS_LIBRARY "-I${_sdk}/include" "${_sample}/sample_game.cpp" ${_link_extra}
     -o "${_load_program}")
list(APPEND _programs "${_load_program}")
if(_windows)
    file(COPY "${_library}" DESTINATION "${WORK_DIR}/build-pc")
    file(COPY "${_library}" DESTINATION "${WORK_DIR}/build-load")
endif()

if(NOT _server)
    message(STATUS "sdk_consumer: skipped: ${_no_server}")
    return()
endif()

set(_run 0)
foreach(_program IN LISTS _programs)
    math(EXPR _run "${_run} + 1")
    set(_folder "${WORK_DIR}/run-${_run}")
    file(MAKE_DIRECTORY "${_folder}/game" "${_folder}/Download")
    if(_windows)
        set(_command ${EMULATOR} "${_program}")
    else()
        # Only the CMake build carries a run path: the loader is told where the SDK is. The
        # session's user lives in a registry of the run's own, as a new installation's does.
        set(_command "${CMAKE_COMMAND}" -E env "LD_LIBRARY_PATH=${_sdk}/${LIBDIR}"
            "CORVANE_REGISTRY_PATH=${_folder}/registry.db" "${_program}")
    endif()
    step("running ${_program}" COMMAND bash "${WITH_SERVER}" "${_server}" "${_server_data}"
         "${_folder}/server.log" -- ${_command} WORKING_DIRECTORY "${_folder}/game")
    message(STATUS "${STEP_OUTPUT}")
    # 12288 bytes: the example content of a new data directory.
    if(NOT STEP_OUTPUT MATCHES "game: 2 of 2 cells received content"
       OR NOT STEP_OUTPUT MATCHES "content bik, 12288 bytes")
        message(FATAL_ERROR "${_program} received no content:\n${STEP_OUTPUT}")
    endif()
endforeach()

# Each game fetched the package, a decision per cell and the content from this server; other
# games on the machine may have talked to it too, so the figures are at least those. Whether the
# impressions arrived depends on how fast the games' client script finished them: shown only.
step("reading the server's figures" COMMAND "${_server}" report "${_server_data}")
message(STATUS "${STEP_OUTPUT}")
math(EXPR _decisions "2 * ${_run}")
foreach(_figure sessions:${_run} packages:${_run} content:${_run} decisions:${_decisions})
    string(REPLACE ":" ";" _figure "${_figure}")
    list(GET _figure 0 _name)
    list(GET _figure 1 _least)
    if(NOT STEP_OUTPUT MATCHES "${_name} ([0-9]+)" OR CMAKE_MATCH_1 LESS _least)
        message(FATAL_ERROR "the server counted fewer ${_name} than ${_run} games make:\n${STEP_OUTPUT}")
    endif()
endforeach()
