# Checks that a tool's --help succeeds and begins with its usage.
#
#   cmake -DTOOL=<command, an emulator first where there is one> -P check_tool_help.cmake
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND ${TOOL} --help RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "check_tool_help: ${TOOL} --help exits with ${status}:\n${output}${errors}")
endif()
if(NOT output MATCHES "^usage:")
    message(FATAL_ERROR "check_tool_help: ${TOOL} --help prints no usage:\n${output}${errors}")
endif()
message(STATUS "check_tool_help: ${TOOL} --help: ok")
