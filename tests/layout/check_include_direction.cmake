# cmake -DROOT=<source tree> -P check_include_direction.cmake
# Every include of the product's code either names a header beside the including file or names the
# folder it comes from, and a folder includes only from the folders below it (README, "Layout").
# A name that is no header of ours (Lua's, TinyXML's, a generated one) is left alone.
cmake_minimum_required(VERSION 3.20)

# Folder: the include prefixes it may use besides its own. The list is the layering, lowest first.
set(_layers
    "platform="
    "core=platform corvane"
    "text="
    "crypto=core platform corvane"
    "net=text core platform corvane"
    "store=crypto text core platform corvane"
    "script/runtime/package=net store crypto text core platform corvane"
    "script/runtime=chunk-codec package net store crypto text core platform corvane"
    "script/modules=script chunk-codec package net store crypto text core platform corvane"
    "sdk=modules script chunk-codec package net store crypto text core platform corvane corvane-api"
    "wrapper=sdk modules script chunk-codec package net store crypto text core platform corvane corvane-api corvane-wrapper"
    "pack=package crypto text platform"
    "tools/pack=pack package chunk-codec crypto platform corvane"
    "tools/luac=corvane"
    "server=pack pack_cli package crypto text platform corvane"
    "demo=platform corvane corvane-wrapper"
)
# The prefix each folder's public headers are included by.
set(_prefix_of_platform platform)
set(_prefix_of_core core)
set(_prefix_of_text text)
set(_prefix_of_crypto crypto)
set(_prefix_of_net net)
set(_prefix_of_store store)
set(_prefix_of_script/runtime/package package)
set(_prefix_of_script/runtime script)
set(_prefix_of_script/modules modules)
set(_prefix_of_sdk sdk)
set(_prefix_of_wrapper wrapper)
set(_prefix_of_pack pack)
set(_prefix_of_tools/pack pack_cli)
set(_prefix_of_tools/luac luac)
set(_prefix_of_server server)
set(_prefix_of_demo demo)

# Folders whose headers a folder includes by bare name, as their libraries export them: the demo
# reads impression files with the server's reader of that format.
set(_bare_from_demo server)

# Every header of ours by file name, to tell a bare name of ours from another library's.
file(GLOB_RECURSE _our_headers RELATIVE "${ROOT}" LIST_DIRECTORIES false
     "${ROOT}/*.h")
list(FILTER _our_headers EXCLUDE REGEX "^(build|\\.cache|\\.git)/")
set(_our_names "")
foreach(_header IN LISTS _our_headers)
    get_filename_component(_name "${_header}" NAME)
    list(APPEND _our_names "${_name}")
endforeach()

set(_faults "")
set(_checked 0)
# The deepest folder first, so that script/runtime/package is not taken for script/runtime.
list(REVERSE _layers)
foreach(_layer IN LISTS _layers)
    string(REPLACE "=" ";" _parts "${_layer}")
    list(GET _parts 0 _folder)
    list(LENGTH _parts _count)
    set(_allowed "")
    if(_count GREATER 1)
        list(GET _parts 1 _allowed)
        separate_arguments(_allowed UNIX_COMMAND "${_allowed}")
    endif()
    list(APPEND _allowed "${_prefix_of_${_folder}}")
    file(GLOB_RECURSE _files LIST_DIRECTORIES false
         "${ROOT}/${_folder}/*.h" "${ROOT}/${_folder}/*.c" "${ROOT}/${_folder}/*.cpp")
    foreach(_file IN LISTS _files)
        file(RELATIVE_PATH _relative "${ROOT}" "${_file}")
        # A file of a deeper folder is that folder's.
        set(_owner "")
        foreach(_other IN LISTS _layers)
            string(REGEX REPLACE "=.*" "" _other_folder "${_other}")
            if(_owner STREQUAL "" AND _relative MATCHES "^${_other_folder}/")
                set(_owner "${_other_folder}")
            endif()
        endforeach()
        if(NOT _owner STREQUAL _folder)
            continue()
        endif()
        math(EXPR _checked "${_checked} + 1")
        get_filename_component(_directory "${_file}" DIRECTORY)
        file(STRINGS "${_file}" _includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
        foreach(_line IN LISTS _includes)
            string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" _name "${_line}")
            if(NOT _name MATCHES "/")
                set(_found FALSE)
                foreach(_place IN ITEMS "${_directory}" ${_bare_from_${_folder}})
                    if(NOT IS_ABSOLUTE "${_place}")
                        set(_place "${ROOT}/${_place}")
                    endif()
                    if(EXISTS "${_place}/${_name}")
                        set(_found TRUE)
                    endif()
                endforeach()
                if(NOT _found AND "${_name}" IN_LIST _our_names)
                    list(APPEND _faults "${_relative}: \"${_name}\" is not beside it and names no folder")
                endif()
                continue()
            endif()
            string(REGEX REPLACE "/.*" "" _prefix "${_name}")
            if(_name STREQUAL "corvane/api.h")
                set(_prefix corvane-api)
            elseif(_name STREQUAL "corvane/wrapper.h")
                set(_prefix corvane-wrapper)
            elseif(_name STREQUAL "script/chunk_codec.h")
                # The codec is a library of its own that the package tool compiles chunks with.
                set(_prefix chunk-codec)
            endif()
            if(NOT _prefix IN_LIST _allowed)
                list(APPEND _faults "${_relative}: \"${_name}\" is not below ${_folder}/")
            endif()
        endforeach()
    endforeach()
endforeach()

if(_checked LESS 100)
    message(FATAL_ERROR "only ${_checked} files checked under ${ROOT}: the folders have moved")
endif()
if(_faults)
    list(JOIN _faults "\n  " _text)
    message(FATAL_ERROR "includes against the layering:\n  ${_text}")
endif()
message(STATUS "${_checked} files include only beside them or below them")
