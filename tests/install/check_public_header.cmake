# Compiles a game's translation unit against the public header with each compiler family at
# hand, warnings as errors, at the oldest and the newest language levels a game may use; for the
# 32-bit Windows targets (MinGW-w64, and clang in its Microsoft mode) it also reads the generated
# code: a game's declaration is an import, the library's own build an export.
# -DINCLUDE_DIRS=<list> -DGXX=<g++> -DCLANGXX=<clang++> -DMINGW_GXX=<i686 MinGW g++>
set(_unit "${CMAKE_CURRENT_LIST_DIR}/game_translation_unit.cpp")
set(_includes)
foreach(_dir IN LISTS INCLUDE_DIRS)
    list(APPEND _includes "-I${_dir}")
endforeach()
set(_strict -Wall -Wextra -Wpedantic -Werror)
# The Microsoft-style target has no C library here: clang's own freestanding stdint.h serves.
set(_msvc_target --target=i686-pc-windows-msvc -fms-extensions -fms-compatibility -ffreestanding)

set(_failures "")
set(_ran 0)
# check(<name> <expected pattern in the output, or "">) followed by the compiler command
function(check name expected)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE _result OUTPUT_VARIABLE _output ERROR_VARIABLE _errors)
    math(EXPR _count "${_ran} + 1")
    set(_ran ${_count} PARENT_SCOPE)
    if(NOT _result EQUAL 0)
        set(_failures "${_failures}\n${name}: does not compile:\n${_errors}" PARENT_SCOPE)
    elseif(expected AND NOT _output MATCHES "${expected}")
        set(_failures "${_failures}\n${name}: no match for '${expected}' in the generated code" PARENT_SCOPE)
    else()
        message(STATUS "${name}: ok")
    endif()
endfunction()

foreach(_standard c++11 c++20)
    if(GXX)
        check("g++ -std=${_standard}" "" "${GXX}" -std=${_standard} ${_strict} ${_includes} -fsyntax-only "${_unit}")
    endif()
    if(CLANGXX)
        check("clang++ -std=${_standard}" "" "${CLANGXX}" -std=${_standard} ${_strict} ${_includes} -fsyntax-only "${_unit}")
        check("clang++ MSVC-style -std=${_standard}, a game"
              "declare [^\n]*dllimport[^\n]*@GetICorvaneWrapper"
              "${CLANGXX}" ${_msvc_target} -std=${_standard} ${_strict} ${_includes} -S -emit-llvm -o - "${_unit}")
    endif()
    if(MINGW_GXX)
        check("MinGW g++ -std=${_standard}, a game" "__imp__GetICorvaneWrapper"
              "${MINGW_GXX}" -std=${_standard} ${_strict} ${_includes} -S -o - "${_unit}")
    endif()
endforeach()
if(CLANGXX)
    check("clang++ MSVC-style, the library's build" "define [^\n]*dllexport[^\n]*@GetICorvaneWrapper"
          "${CLANGXX}" ${_msvc_target} -std=c++20 ${_strict} ${_includes} -DCORVANE_BUILDING_LIBRARY
          -S -emit-llvm -o - "${_unit}")
endif()
if(MINGW_GXX)
    check("MinGW g++, the library's build" "-export:[^\n]*GetICorvaneWrapper"
          "${MINGW_GXX}" -std=c++20 ${_strict} ${_includes} -DCORVANE_BUILDING_LIBRARY -S -o - "${_unit}")
endif()

# The integration guide's snippet that loads the DLL, as a game compiles it with warnings on.
if(MINGW_GXX AND GUIDE)
    file(READ "${GUIDE}" _guide)
    string(REGEX MATCH "```cpp\n(HMODULE module = LoadLibraryW[^`]*)```" _snippet "${_guide}")
    if(NOT _snippet)
        set(_failures "${_failures}\nthe guide's LoadLibraryW snippet is not found in ${GUIDE}")
    else()
        set(_loader "${WORK_DIR}/guide_loads_the_library.cpp")
        file(WRITE "${_loader}" "#include <windows.h>\n#include \"corvane/wrapper.h\"\n"
                                "void load_the_library() {\n${CMAKE_MATCH_1}    (void)wrapper;\n}\n")
        check("MinGW g++, the guide's LoadLibraryW snippet" ""
              "${MINGW_GXX}" -std=c++17 ${_strict} ${_includes} -fsyntax-only "${_loader}")
    endif()
endif()

if(_ran EQUAL 0)
    message(FATAL_ERROR "no compiler to check the header with")
endif()
if(_failures)
    message(FATAL_ERROR "the public header fails for games:${_failures}")
endif()
