# Third-party sources come from Debian's source packages, fetched at configure time into a cache
# outside version control that every build directory of the checkout shares.
#
# corvane_debian_source(<package> <out-var> [ALLOW_ORIG_ONLY])
#   Sets <out-var> to the unpacked source tree of the Debian source package <package>.
#   CORVANE_SOURCE_DIR_<PACKAGE> (upper case, "." and "-" as "_", e.g. CORVANE_SOURCE_DIR_LUA5_1)
#   names a pre-fetched tree instead, for machines without Debian's archive.
#   ALLOW_ORIG_ONLY accepts the upstream tarball alone when the Debian part cannot be had.
include_guard(GLOBAL)

set(CORVANE_SOURCE_CACHE "${PROJECT_SOURCE_DIR}/.cache/debian-src" CACHE PATH
    "Where Debian source packages are fetched and unpacked, shared by all build directories")

function(corvane_debian_source package out_var)
    cmake_parse_arguments(ARG "ALLOW_ORIG_ONLY" "" "" ${ARGN})
    string(TOUPPER "${package}" _key)
    string(MAKE_C_IDENTIFIER "${_key}" _key)
    set(_override CORVANE_SOURCE_DIR_${_key})
    set(${_override} "" CACHE PATH "Pre-fetched source tree of the Debian package ${package} (empty: fetch it)")

    if(${_override})
        if(NOT IS_DIRECTORY "${${_override}}")
            message(FATAL_ERROR "${_override} names no directory: ${${_override}}")
        endif()
        set(${out_var} "${${_override}}" PARENT_SCOPE)
        return()
    endif()

    # A tree named by the stamp is complete: no lock and no fetch needed to use it.
    set(_stamp "${CORVANE_SOURCE_CACHE}/${package}/ready")
    if(EXISTS "${_stamp}")
        file(STRINGS "${_stamp}" _tree LIMIT_COUNT 1)
        if(_tree AND IS_DIRECTORY "${CORVANE_SOURCE_CACHE}/${package}/${_tree}")
            set(${out_var} "${CORVANE_SOURCE_CACHE}/${package}/${_tree}" PARENT_SCOPE)
            return()
        endif()
    endif()

    set(_flags)
    if(ARG_ALLOW_ORIG_ONLY)
        set(_flags --allow-orig-only)
    endif()
    message(STATUS "Fetching the Debian source package ${package} into ${CORVANE_SOURCE_CACHE}")
    execute_process(
        COMMAND bash "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../scripts/fetch-sources.sh" ${_flags} "${CORVANE_SOURCE_CACHE}" "${package}"
        OUTPUT_VARIABLE _output ERROR_VARIABLE _errors RESULT_VARIABLE _result
        OUTPUT_STRIP_TRAILING_WHITESPACE)
    string(REGEX REPLACE ".*\n" "" _tree "${_output}")
    if(NOT _result EQUAL 0 OR NOT IS_DIRECTORY "${_tree}")
        message(FATAL_ERROR
            "Could not fetch the Debian source package ${package} (${_result}):\n${_errors}\n"
            "Either make Debian's archive reachable through this machine's apt sources (the fetch "
            "needs apt-get and dpkg-source from dpkg-dev), or unpack the source package yourself "
            "(e.g. dpkg-source -x ${package}_<version>.dsc) and pass its directory with "
            "-D${_override}=<directory>.")
    endif()
    set(${out_var} "${_tree}" PARENT_SCOPE)
endfunction()

# corvane_patched_copy(<tree> <name> <out-var> FILES <path>... PATCHES <patch>...)
#   Sets <out-var> to a copy, in the build tree, of the named files of <tree> (paths relative to
#   it) with our patches (-p1, relative to the tree's root) applied. The fetched tree stays as it
#   was fetched: every build directory shares it. A changed patch is applied afresh at the next
#   configure.
function(corvane_patched_copy tree name out_var)
    cmake_parse_arguments(ARG "" "" "FILES;PATCHES" ${ARGN})
    find_program(CORVANE_PATCH_PROGRAM patch REQUIRED)
    set(_dir "${CMAKE_BINARY_DIR}/patched-sources/${name}")
    set(_key "${tree} ${ARG_FILES}")
    foreach(_patch IN LISTS ARG_PATCHES)
        file(SHA256 "${_patch}" _hash)
        string(APPEND _key " ${_hash}")
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_patch}")
    endforeach()
    set(_stamp "${_dir}.stamp")
    if(EXISTS "${_stamp}")
        file(READ "${_stamp}" _done)
        if(_done STREQUAL _key)
            set(${out_var} "${_dir}" PARENT_SCOPE)
            return()
        endif()
    endif()
    file(REMOVE_RECURSE "${_dir}")
    foreach(_file IN LISTS ARG_FILES)
        get_filename_component(_subdir "${_file}" DIRECTORY)
        file(COPY "${tree}/${_file}" DESTINATION "${_dir}/${_subdir}")
    endforeach()
    foreach(_patch IN LISTS ARG_PATCHES)
        execute_process(
            COMMAND "${CORVANE_PATCH_PROGRAM}" -p1 --batch --forward -d "${_dir}" -i "${_patch}"
            RESULT_VARIABLE _result OUTPUT_VARIABLE _output ERROR_VARIABLE _output)
        if(NOT _result EQUAL 0)
            message(FATAL_ERROR "${_patch} does not apply to ${tree}:\n${_output}")
        endif()
    endforeach()
    file(WRITE "${_stamp}" "${_key}")
    set(${out_var} "${_dir}" PARENT_SCOPE)
endfunction()
