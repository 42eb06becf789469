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
