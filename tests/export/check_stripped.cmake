# Checks that a shipped library carries neither a symbol table nor debug information, and that
# its symbols are in the debug file beside it, which the library links to.
#
#   cmake -DLIBRARY=<file> -DOBJDUMP=<objdump of the target> -P check_stripped.cmake
cmake_minimum_required(VERSION 3.25)

foreach(required LIBRARY OBJDUMP)
    if(NOT DEFINED ${required})
        message(FATAL_ERROR "check_stripped: ${required} is not set")
    endif()
endforeach()

function(objdump file out_var)
    execute_process(COMMAND "${OBJDUMP}" ${ARGN} "${file}"
                    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "check_stripped: ${OBJDUMP} failed on ${file}: ${errors}")
    endif()
    set(${out_var} "${output}" PARENT_SCOPE)
endfunction()

set(debug_file "${LIBRARY}.debug")
get_filename_component(debug_name "${debug_file}" NAME)

objdump("${LIBRARY}" sections -h)
if(sections MATCHES "\\.debug_")
    message(FATAL_ERROR "check_stripped: ${LIBRARY} still holds debug information")
endif()
if(NOT sections MATCHES "\\.gnu_debuglink")
    message(FATAL_ERROR "check_stripped: ${LIBRARY} has no link to its debug file")
endif()
objdump("${LIBRARY}" symbols -t)
if(NOT symbols MATCHES "no symbols")
    message(FATAL_ERROR "check_stripped: ${LIBRARY} still holds a symbol table")
endif()
if(NOT EXISTS "${debug_file}")
    message(FATAL_ERROR "check_stripped: ${debug_file} is missing")
endif()
objdump("${debug_file}" kept_symbols -t)
if(kept_symbols MATCHES "no symbols")
    message(FATAL_ERROR "check_stripped: ${debug_file} holds no symbols")
endif()
message(STATUS "check_stripped: ${LIBRARY} is stripped; its symbols are in ${debug_name}")
